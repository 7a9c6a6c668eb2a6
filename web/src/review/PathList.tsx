// Paths as text, each on one line, cut on screen only.
export function PathList({ paths }: { paths: string[] }) {
  return (
    <ul className="paths">
      {paths.map((path) => (
        <li key={path} className="one-line" title={path}>
          {path}
        </li>
      ))}
    </ul>
  );
}
