# The program `pellan` and the runnable tree it finds its data in:
#   <build>/bin/pellan
#   <build>/core/          options.cfg, main.zui, the toolkit's script, the fonts and their licence
#   <build>/plugins/mox/   _mox.zui, the plug-in's pictures, python/
# Build rules copy the data files, so an edited script reaches the tree on the
# next build. `cmake --install` lays out the same tree under <prefix>/lib/pellan
# with a link <prefix>/bin/pellan and a desktop entry. Included from
# src/CMakeLists.txt.

# Verdana's stand-in is DejaVu Sans (Debian package fonts-dejavu-core).
set(PELLAN_FONT_FOLDER /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of the DejaVu fonts")
set(pellan_fonts "")
foreach(face DejaVuSans.ttf DejaVuSans-Bold.ttf)
  if(NOT EXISTS ${PELLAN_FONT_FOLDER}/${face})
    message(FATAL_ERROR "The font ${PELLAN_FONT_FOLDER}/${face} is missing: install the Debian package "
                        "fonts-dejavu-core (`make deps`), or set PELLAN_FONT_FOLDER to a folder holding it.")
  endif()
endforeach()
set(PELLAN_FONT_LICENSE /usr/share/doc/fonts-dejavu-core/copyright CACHE FILEPATH "Licence of the DejaVu fonts")
if(NOT EXISTS ${PELLAN_FONT_LICENSE})
  message(FATAL_ERROR "The licence of the DejaVu fonts (${PELLAN_FONT_LICENSE}) is missing: install the Debian "
                      "package fonts-dejavu-core (`make deps`), or set PELLAN_FONT_LICENSE.")
endif()

add_executable(pellan tovracore/main.cpp)
# The plug-in registers itself at static initialisation: every object of its
# library is kept, though nothing in the shell names it.
target_link_libraries(pellan PRIVATE pellan_tovracore "$<LINK_LIBRARY:WHOLE_ARCHIVE,pellan_mox_ui>")
set_target_properties(pellan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Source file -> place in the tree.
set(shell_data ${CMAKE_SOURCE_DIR}/src/tovracore/data)
set(plugin_data ${CMAKE_SOURCE_DIR}/src/plug_pellan/_mox/ui/data)
set(pellan_tree_files
  ${shell_data}/options.cfg core/options.cfg
  ${shell_data}/main.zui core/main.zui
  ${CMAKE_SOURCE_DIR}/src/oxulib/zui/zui_toolkit.zui core/zui_toolkit.zui
  ${PELLAN_FONT_FOLDER}/DejaVuSans.ttf core/verdana.ttf
  ${PELLAN_FONT_FOLDER}/DejaVuSans-Bold.ttf core/verdanab.ttf
  ${PELLAN_FONT_LICENSE} core/FONTS-LICENSE.txt
  ${plugin_data}/_mox.zui plugins/mox/_mox.zui
  ${plugin_data}/export_options.cfg plugins/mox/export_options.cfg
  ${plugin_data}/chevron2.png plugins/mox/chevron2.png
  ${plugin_data}/symbols_lowercase.png plugins/mox/symbols_lowercase.png
  ${plugin_data}/symbol_fixed.png plugins/mox/symbol_fixed.png)
# The analytic fit panels' function pictures: one per fit function code, from
# 0 (none) to the last analytic code, which the fit configuration names once.
set(analytic_codes_header ${CMAKE_CURRENT_SOURCE_DIR}/fitting/config/analytic_types.h)
file(STRINGS ${analytic_codes_header} analytic_count_line REGEX "^ *kAnalyticFunctionCount = [0-9]+,")
if(NOT analytic_count_line MATCHES "= ([0-9]+),")
  message(FATAL_ERROR "kAnalyticFunctionCount not found in ${analytic_codes_header}")
endif()
set(pellan_analytic_function_count ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${analytic_codes_header})
foreach(code RANGE 0 ${pellan_analytic_function_count})
  list(APPEND pellan_tree_files ${plugin_data}/afit${code}.png plugins/mox/afit${code}.png)
endforeach()
file(GLOB python_files CONFIGURE_DEPENDS ${plugin_data}/python/*)
foreach(f ${python_files})
  get_filename_component(base ${f} NAME)
  list(APPEND pellan_tree_files ${f} plugins/mox/python/${base})
endforeach()

set(tree_outputs "")
set(tree_places "")
list(LENGTH pellan_tree_files n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET pellan_tree_files ${i} source)
  list(GET pellan_tree_files ${j} place)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${place}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/${place}
    DEPENDS ${source}
    COMMENT "Tree: ${place}")
  list(APPEND tree_outputs ${CMAKE_BINARY_DIR}/${place})
  list(APPEND tree_places ${place})
endforeach()
add_custom_target(pellan_tree ALL DEPENDS ${tree_outputs})
add_dependencies(pellan pellan_tree)

# The installed tree: a system prefix gets no top-level core/ or plugins/.
include(GNUInstallDirs)
set(pellan_home lib/pellan)
install(TARGETS pellan RUNTIME DESTINATION ${pellan_home}/bin)
foreach(place ${tree_places})
  get_filename_component(folder ${place} DIRECTORY)
  install(FILES ${CMAKE_BINARY_DIR}/${place} DESTINATION ${pellan_home}/${folder})
endforeach()
install(DIRECTORY DESTINATION ${pellan_home}/plugins/mox/python)
# The link and the desktop entry name the prefix given at install time.
install(CODE "
  set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
       \"\${CMAKE_INSTALL_PREFIX}/${pellan_home}/bin/pellan\")
  message(STATUS \"Installing: \${prefix}/${CMAKE_INSTALL_BINDIR}/pellan -> \${target}\")
  file(CREATE_LINK \"\${target}\" \"\${prefix}/${CMAKE_INSTALL_BINDIR}/pellan\" SYMBOLIC)
  file(READ \"${shell_data}/pellan.desktop.in\" entry)
  string(REPLACE \"@PELLAN_PROGRAM@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pellan\" entry \"\${entry}\")
  message(STATUS \"Installing: \${prefix}/${CMAKE_INSTALL_DATADIR}/applications/pellan.desktop\")
  file(WRITE \"\${prefix}/${CMAKE_INSTALL_DATADIR}/applications/pellan.desktop\" \"\${entry}\")
")
install(FILES ${shell_data}/pellan-mec.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
