# The icon's vector sources and the bitmap sizes it is also installed at in
# the hicolor theme (menus use 16 to 24, launchers 48 and up). The smallest
# sizes have a picture of their own, drawn on the pixel grid, rather than the
# large one scaled down.
set(KT_ICON_SOURCE ${PROJECT_SOURCE_DIR}/assets/ktsetup.svg)
set(KT_ICON_SMALL_SOURCE ${PROJECT_SOURCE_DIR}/assets/ktsetup-16.svg)
set(KT_ICON_SMALL_SIZES 16)
set(KT_ICON_SIZES 16 22 24 32 48 64 128 256)
