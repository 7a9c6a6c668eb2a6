// The page's side of the native bridge, run at document start in the main
// frame of the application's own pages. The shell calls it with the window's
// label and the view's token: only messages carrying the token are answered,
// and only this closure knows it.
(function (label, token) {
  'use strict';
  const handler = window.webkit.messageHandlers.corvessa;
  const listeners = new Map();

  // Resolves with the command's result; rejects with its error: a ServiceError
  // object, or a plain string for an unknown command or a bad argument.
  async function invoke(cmd, args = {}) {
    const envelope = await handler.postMessage({ token, cmd: String(cmd), args });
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

  window.__CORVESSA__ = Object.freeze({ label, invoke, listen });
})
