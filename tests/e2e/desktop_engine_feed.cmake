# Events delivered to a real page in batches of plain calls.
vessmark_e2e_test(gtk_event_batch_e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtk_event_batch_test.cpp
  DEPS vessmark_platform_gtk vessmark_framework vessmark_e2e_support)
