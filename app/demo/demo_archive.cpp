// The archive `make demo` signs in to: a demo account holding a few files,
// on this machine, until the program is stopped. Prints the archive's
// address, then serves.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "service/testing/loopback_archive.h"

int main() {
  // Waited for below instead of ending the process at once.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  corvessa::service::testing::LoopbackArchive archive("demo@corvessa.test", "demo");
  archive.model->put_file("Benvenuto.txt",
                          "Questo file arriva dall'archivio. Modificalo: la modifica torna "
                          "nell'archivio.\n");
  archive.model->put_file("Documenti/Preventivo 2026.txt", "Preventivo per Studio Rossi\n");
  archive.model->put_file("Documenti/Verbale riunione.txt", "Presenti: Anna, Bruno\n");
  archive.model->make_folder("Foto");

  std::printf("%s\n", archive.url().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return EXIT_SUCCESS;
}
