# What the programs install beside themselves, made at build time from one
# source each: manual pages (scdoc) and the icon's PNG sizes (rsvg-convert).
# Without the tools these are left out with a message, unless
# TUNELARK_PACKAGE asks for everything a package holds.

find_program(TUNELARK_SCDOC scdoc)
find_program(TUNELARK_RSVG_CONVERT rsvg-convert)
find_program(TUNELARK_GZIP gzip REQUIRED)

function(tunelark_missing_tool tool package what)
  if(TUNELARK_PACKAGE)
    message(FATAL_ERROR "The package needs ${tool} (Debian package ${package}) for ${what}")
  endif()
  message(STATUS "Not made without ${tool} (Debian package ${package}): ${what}")
endfunction()

# The manual page dates are those of the release, not of the build.
if(NOT TUNELARK_RELEASE_EPOCH)
  execute_process(COMMAND date -u -d "${TUNELARK_RELEASE_DATE}" +%s
                  OUTPUT_VARIABLE TUNELARK_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(TUNELARK_RELEASE_EPOCH ${TUNELARK_RELEASE_EPOCH} CACHE INTERNAL "")
endif()

# tunelark_install_manual(PAGE.N.scd): PAGE.N beside the build's programs and
# PAGE.N.gz installed into section N of the manual.
function(tunelark_install_manual source)
  get_filename_component(page ${source} NAME_WLE)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  if(NOT TUNELARK_SCDOC)
    tunelark_missing_tool(scdoc scdoc "the manual page ${page}")
    return()
  endif()
  set(roff ${CMAKE_CURRENT_BINARY_DIR}/${page})
  add_custom_command(
    OUTPUT ${roff} ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TUNELARK_RELEASE_EPOCH}
            sh -c "\"$0\" < \"$1\" > \"$2\"" ${TUNELARK_SCDOC} ${CMAKE_CURRENT_SOURCE_DIR}/${source}
            ${roff}
    COMMAND ${TUNELARK_GZIP} -9nf -k ${roff}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(manual_${page} ALL DEPENDS ${roff} ${roff}.gz)
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# tunelark_install_icon(NAME.svg SIZE...): the scalable icon and a PNG of each
# size, into the hicolor theme.
function(tunelark_install_icon source)
  get_filename_component(name ${source} NAME_WLE)
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  if(NOT TUNELARK_RSVG_CONVERT)
    tunelark_missing_tool(rsvg-convert librsvg2-bin "the PNG icons")
    return()
  endif()
  set(pngs)
  foreach(size ${ARGN})
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/${name}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${TUNELARK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      COMMENT "Icon ${name} at ${size}x${size}"
      VERBATIM)
    list(APPEND pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(icons_${name} ALL DEPENDS ${pngs})
endfunction()

# tunelark_install_completion(FILE.bash COMMAND): bash completion of COMMAND,
# where bash-completion loads it on first use.
function(tunelark_install_completion source command)
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${command})
endfunction()
