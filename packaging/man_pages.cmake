# The man pages, from their Markdown sources in docs/man through go-md2man:
# build/.../packaging/man/NAME.1 (read by the tests with `man -l`) and
# NAME.1.gz, compressed as Debian installs man pages.
find_program(VELMORA_GO_MD2MAN go-md2man REQUIRED)
find_program(VELMORA_GZIP gzip REQUIRED)

set(VELMORA_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(VELMORA_MAN_PAGES)
set(VELMORA_INSTALLED_MAN_PAGES)
# velmora-lab's page goes with the lab, into the Python environment
# (packaging/CMakeLists.txt); the programs' pages go with the programs.
foreach(page velmora velmora-check velmora-lab)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.md)
  set(roff ${VELMORA_MAN_DIR}/${page}.1)
  add_custom_command(OUTPUT ${roff} ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_MAN_DIR}
    COMMAND ${VELMORA_GO_MD2MAN} -in ${source} -out ${roff}
    COMMAND ${VELMORA_GZIP} -9nkf ${roff}
    DEPENDS ${source}
    COMMENT "Man page ${page}(1)")
  list(APPEND VELMORA_MAN_PAGES ${roff})
  if(NOT page STREQUAL "velmora-lab")
    list(APPEND VELMORA_INSTALLED_MAN_PAGES ${roff}.gz)
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VELMORA_MAN_PAGES})
