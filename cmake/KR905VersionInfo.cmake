# Version resource and application manifest of the KR905 programs.
#
#   kr905_add_version_info(TARGET DESCRIPTION MANIFEST)
#
# Generates TARGET's resource script from version_info.rc.in (VERSIONINFO with
# the product version below and DESCRIPTION as its file description, and MANIFEST
# as the program's manifest, resource 1 of type 24) and adds it to the target.
# The installer reads KR905_VERSION from here as well.
set(KR905_PRODUCT_NAME "KR905 Print Status System")
set(KR905_VERSION 1.0.0.0)

function(kr905_add_version_info target description manifest)
  string(REPLACE "." "," version_commas "${KR905_VERSION}")
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(rc_program ${output_name})
  set(rc_description "${description}")
  set(rc_manifest "${manifest}")
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in ${rc_file} @ONLY)
  target_sources(${target} PRIVATE ${rc_file})
  # The script names the manifest by path only: rebuild when the manifest changes.
  set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${manifest})
  if(MSVC)
    # The manifest is ours; the linker would add a second one of its own.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
