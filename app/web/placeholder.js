// Stands in for the web UI until its bundle is embedded.
const heading = document.createElement('h1');
heading.textContent = 'Corvessa';
document.getElementById('root').append(heading);
