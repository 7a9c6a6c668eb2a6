#include "elf_end.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvessa::appimage {
namespace {

template <typename T>
bool read_at(int fd, std::uint64_t offset, T* out, std::size_t count = 1) {
  const std::size_t size = sizeof(T) * count;
  return ::pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The end of a header table and of everything its entries place in the
// file; none when the table cannot be read.
template <typename Entry, typename Extent>
std::optional<std::uint64_t> table_end(int fd, std::uint64_t offset, std::uint16_t count,
                                       Extent extent) {
  std::vector<Entry> entries(count);
  if (!entries.empty() && !read_at(fd, offset, entries.data(), entries.size())) {
    return std::nullopt;
  }
  std::uint64_t end = offset + std::uint64_t{count} * sizeof(Entry);
  for (const Entry& entry : entries) end = std::max(end, extent(entry));
  return end;
}

}  // namespace

std::optional<std::uint64_t> elf_end(int fd) {
  Elf64_Ehdr header;
  if (!read_at(fd, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return std::nullopt;
  }
  // Whichever comes last: the segments, the sections or their tables.
  const auto segments = table_end<Elf64_Phdr>(
      fd, header.e_phoff, header.e_phnum,
      [](const Elf64_Phdr& segment) { return segment.p_offset + segment.p_filesz; });
  const auto sections =
      table_end<Elf64_Shdr>(fd, header.e_shoff, header.e_shnum, [](const Elf64_Shdr& section) {
        return section.sh_type == SHT_NOBITS ? 0 : section.sh_offset + section.sh_size;
      });
  if (!segments || !sections) return std::nullopt;
  return std::max({std::uint64_t{sizeof header}, *segments, *sections});
}

}  // namespace corvessa::appimage
