// A standard tus 1.0.0 server on 127.0.0.1 for the interoperability test.
// Arguments: the upload folder, the uploads path, and optionally a byte
// count after which the connection of the second PATCH is cut. Prints the
// port it listens on.
import http from 'node:http';
import { Server } from '@tus/server';
import { FileStore } from '@tus/file-store';

const [directory, path, cutAfter] = process.argv.slice(2);
const tus = new Server({ path, datastore: new FileStore({ directory }) });
let patches = 0;
const server = http.createServer((req, res) => {
  if (req.method === 'PATCH' && ++patches === 2 && cutAfter) {
    // Counted on the socket, so the request stream itself is left to tus.
    let received = 0;
    req.socket.on('data', (bytes) => {
      received += bytes.length;
      if (received >= Number(cutAfter)) req.socket.destroy();
    });
  }
  tus.handle(req, res);
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
