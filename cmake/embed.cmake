# Embeds files into a target: `corvessa_embed(target name file)` defines
#   std::string_view corvessa::embedded::<name>();
# whose bytes are the file's, assembled in with .incbin so that large files
# cost nothing at configure time. The file is followed by one NUL byte that
# the view does not count.
# The bytes are assembled apart from the C++ accessor and without ccache,
# which cannot see an .incbin's file and would hand back the old bytes.
enable_language(ASM)

function(corvessa_embed target name file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(bytes "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.s")
  set(accessor "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  file(CONFIGURE OUTPUT "${bytes}" CONTENT [[
.section .rodata
.balign 16
.global corvessa_embedded_@name@_begin
corvessa_embedded_@name@_begin:
.incbin "@file@"
.global corvessa_embedded_@name@_end
corvessa_embedded_@name@_end:
.byte 0
.section .note.GNU-stack,"",@progbits
]] @ONLY)
  file(CONFIGURE OUTPUT "${accessor}" CONTENT [[
#include <cstddef>
#include <string_view>

extern "C" const char corvessa_embedded_@name@_begin[];
extern "C" const char corvessa_embedded_@name@_end[];

namespace corvessa::embedded {
std::string_view @name@() {
  return {corvessa_embedded_@name@_begin,
          static_cast<std::size_t>(corvessa_embedded_@name@_end - corvessa_embedded_@name@_begin)};
}
}  // namespace corvessa::embedded
]] @ONLY)
  target_sources(${target} PRIVATE "${bytes}" "${accessor}")
  set_source_files_properties("${bytes}" PROPERTIES OBJECT_DEPENDS "${file}")
endfunction()
