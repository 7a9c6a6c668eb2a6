# Embeds files into a target: `corvessa_embed(target name file)` defines
#   std::string_view corvessa::embedded::<name>();
# whose bytes are the file's, assembled in with .incbin so that large files
# cost nothing at configure time. The file is followed by one NUL byte that
# the view does not count.
function(corvessa_embed target name file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT [[
#include <string_view>

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global corvessa_embedded_@name@_begin\n"
        "corvessa_embedded_@name@_begin:\n"
        ".incbin \"@file@\"\n"
        ".global corvessa_embedded_@name@_end\n"
        "corvessa_embedded_@name@_end:\n"
        ".byte 0\n"
        ".previous\n");

extern "C" const char corvessa_embedded_@name@_begin[];
extern "C" const char corvessa_embedded_@name@_end[];

namespace corvessa::embedded {
std::string_view @name@() {
  return {corvessa_embedded_@name@_begin,
          static_cast<std::size_t>(corvessa_embedded_@name@_end - corvessa_embedded_@name@_begin)};
}
}  // namespace corvessa::embedded
]] @ONLY)
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${file}")
endfunction()
