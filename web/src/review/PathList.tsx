import { Name } from '../components/Name';
import { neutralised } from '../text/isolate';

// Paths as text, each on one line, cut on screen only.
export function PathList({ paths }: { paths: string[] }) {
  return (
    <ul className="paths">
      {paths.map((path) => (
        <li key={path} className="one-line" title={neutralised(path)}>
          <Name text={path} />
        </li>
      ))}
    </ul>
  );
}
