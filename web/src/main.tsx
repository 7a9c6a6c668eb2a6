import '@fontsource/nunito/400.css';
import '@fontsource/nunito/600.css';
import '@fontsource/nunito/700.css';
import '@fontsource/nunito/800.css';
import './styles/tokens.css';
import './styles/app.css';
import { Profiler, type ProfilerOnRenderCallback, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { tr } from './text/language';

declare global {
  interface Window {
    __corvessaCommits?: { id: string; phase: string; duration: number }[];
  }
}

// Only the profiling build, which the browser tests measure, counts commits.
const recordCommit: ProfilerOnRenderCallback = (id, phase, duration) => {
  (window.__corvessaCommits ??= []).push({ id, phase, duration });
};

document.title = tr('app.name');
const app = <App />;
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    {import.meta.env.MODE === 'profiling' ? (
      <Profiler id="app" onRender={recordCommit}>
        {app}
      </Profiler>
    ) : (
      app
    )}
  </StrictMode>,
);
