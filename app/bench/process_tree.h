#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace corvessa::app::bench {

// A process and every process below it, as /proc shows them now.
std::vector<pid_t> process_tree(pid_t root);

// Proportional memory of a tree, shared pages split among their users,
// and the anonymous part of it (the heap, not the libraries), in MB.
struct Footprint {
  double pss_mb = 0;
  double anon_mb = 0;
  // Each process's part, by its command name, in the tree's order.
  struct Part {
    std::string name;
    double pss_mb = 0;
    double anon_mb = 0;
  };
  std::vector<Part> parts;
};
Footprint footprint(pid_t root);

// Seconds of CPU (user and system) the tree's live processes have used.
double cpu_seconds(pid_t root);

// The same for each process, by its pid, with its command name.
struct CpuPart {
  std::string name;
  double seconds = 0;
};
std::map<pid_t, CpuPart> cpu_by_process(pid_t root);

}  // namespace corvessa::app::bench
