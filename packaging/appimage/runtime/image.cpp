/*
 * Finds the squashfs image appended to an ELF program and opens it. find_image takes the end of
 * the program as the image's start and checks the header there; open_image later opens the file
 * again by name at that offset.
 */
#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "elf_end.h"

namespace corvessa::appimage {
namespace {

constexpr std::uint32_t kMagic = 0x73717368;  // "hsqs"
constexpr std::uint16_t kMajor = 4;

// Closes the descriptor on each return path of find_image. Copying is barred because two owners
// would close the same descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<Image, std::string> find_image(const std::string& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
    return std::unexpected("impossibile leggere " + file + ": " + std::strerror(errno));
  }
  const auto offset = elf_end(fd.get());
  if (!offset) return std::unexpected(file + " non è un programma ELF a 64 bit");
  squashfs_super_block header;
  if (::pread(fd.get(), &header, sizeof header, static_cast<off_t>(*offset)) !=
          static_cast<ssize_t>(sizeof header) ||
      le32toh(header.s_magic) != kMagic || le16toh(header.s_major) != kMajor) {
    return std::unexpected("l'immagine in coda a " + file + " manca o è danneggiata");
  }
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  // A full header was read at the offset, so the file reaches past it and the subtraction does not
  // wrap. With 1000 bytes and an offset of 600, an image may use up to 400.
  if (le64toh(header.bytes_used) > size - *offset) {
    return std::unexpected("l'immagine in coda a " + file + " è troncata");
  }
  return Image{.file = file, .offset = *offset};
}

// The caller owns the handle and must check it for null, as extract does.
sqfs_ll* open_image(const Image& image) {
  return sqfs_ll_open(image.file.c_str(), static_cast<std::size_t>(image.offset));
}

}  // namespace corvessa::appimage
