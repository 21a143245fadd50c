# The desktop tests' real components (desktop_components.h): the support
# code joins the desktop e2e program, with the AT-SPI reader's path and the
# scripts that register the test program with the desktop.
target_sources(desktop_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/desktop_components.cpp)
target_compile_definitions(desktop_e2e PRIVATE
  VESSMARK_E2E_ACCESSIBLE_TEXTS="${CMAKE_CURRENT_SOURCE_DIR}/accessible_texts.py"
  VESSMARK_E2E_INSTALL_ENTRY="${PROJECT_SOURCE_DIR}/scripts/install-desktop-entry.sh"
  VESSMARK_E2E_REMOVE_ENTRY="${PROJECT_SOURCE_DIR}/scripts/remove-desktop-entry.sh")
