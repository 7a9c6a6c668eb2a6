// The page's side of the native bridge, run at document start in the main
// frame of the application's own pages. The shell calls it with the window's
// label and the view's token: only messages carrying the token are answered,
// and only this closure knows it.
(function (label, token) {
  'use strict';
  // Taken before any page script runs: one that replaced the handler's
  // method later would otherwise be handed the token with the next call.
  const handler = window.webkit.messageHandlers.corvessa;
  const post = handler.postMessage.bind(handler);
  const text = String;
  const parse = JSON.parse;
  const listeners = new Map();

  // Resolves with the command's result; rejects with its error: a ServiceError
  // object, or a plain string for an unknown command or a bad argument.
  async function invoke(cmd, args = {}) {
    // The answer comes as JSON text, its members in the order they were sent.
    const envelope = parse(await post({ token, cmd: text(cmd), args }));
    if ('err' in envelope) throw envelope.err;
    return envelope.ok;
  }

  // Calls `callback` with the payload of every event `name`; the returned
  // function ends the subscription.
  function listen(name, callback) {
    let callbacks = listeners.get(name);
    if (!callbacks) {
      callbacks = new Set();
      listeners.set(name, callbacks);
    }
    callbacks.add(callback);
    return () => callbacks.delete(callback);
  }

  // Called by the shell with a batch of events, [{name, payload}, ...].
  window.__corvessaEmit = (events) => {
    for (const { name, payload } of events) {
      for (const callback of [...(listeners.get(name) ?? [])]) {
        try {
          callback(payload);
        } catch (error) {
          // One failing screen must not keep the event from the others.
          console.error(error);
        }
      }
    }
  };

  // Tells the shell, once, that the page shows its first screen: the window
  // waits for it rather than open on an empty page.
  function reportFirstScreen() {
    const root = document.getElementById('root');
    if (!root) return;
    const report = () => {
      if (!root.firstElementChild) return false;
      post({ token, shown: true });
      return true;
    };
    if (report()) return;
    const watch = new MutationObserver(() => {
      if (report()) watch.disconnect();
    });
    watch.observe(root, { childList: true });
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', reportFirstScreen, { once: true });
  } else {
    reportFirstScreen();
  }

  window.__CORVESSA__ = Object.freeze({ label, invoke, listen });
})
