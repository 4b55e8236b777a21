# The splash window and the program's artwork. The pictures are drawn as SVG
# in assets/ and rendered when the program needs them, so they stay sharp at
# any size and nothing but the vector sources is kept.
find_package(Qt6 REQUIRED COMPONENTS Svg)
# ktui is static, so whatever links it (the program, the tests) links QtSvg
# too, from folders above this one: the imported targets must be seen there.
# Both targets of the export set go global, so that a later
# find_package(Qt6 COMPONENTS Svg) elsewhere finds them complete.
foreach(kt_svg_target Qt6::Svg Qt6::SvgPrivate)
  if(TARGET ${kt_svg_target})
    set_property(TARGET ${kt_svg_target} PROPERTY IMPORTED_GLOBAL TRUE)
  endif()
endforeach()

target_sources(ktui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/frmSplash.h
    ${CMAKE_CURRENT_LIST_DIR}/frmSplash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/artwork.h
    ${CMAKE_CURRENT_LIST_DIR}/artwork.cpp)

target_link_libraries(ktui PRIVATE Qt6::Svg)

qt_add_resources(ktui ktartwork
    PREFIX "/kt/artwork"
    BASE ${PROJECT_SOURCE_DIR}/assets
    FILES
        ${PROJECT_SOURCE_DIR}/assets/splash.svg
        ${PROJECT_SOURCE_DIR}/assets/ktsetup.svg
        ${PROJECT_SOURCE_DIR}/assets/ktsetup-16.svg)
