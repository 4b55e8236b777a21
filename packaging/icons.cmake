# The icon's vector source and the bitmap sizes it is also installed at in
# the hicolor theme (menus use 16 to 24, launchers 48 and up).
set(KT_ICON_SOURCE ${PROJECT_SOURCE_DIR}/assets/ktsetup.svg)
set(KT_ICON_SIZES 16 22 24 32 48 64 128 256)
