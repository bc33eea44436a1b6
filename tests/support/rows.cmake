# Store rows written with plain SQL (support/store_rows.h, support/mail_rows.h): core only, no test
# framework, so that the benchmarks build their fixtures with them too. Included by tests/ and bench/,
# whichever comes first defines the target.
if(NOT TARGET tsugumi_test_rows)
    add_library(tsugumi_test_rows STATIC
        ${CMAKE_CURRENT_LIST_DIR}/store_rows.cpp ${CMAKE_CURRENT_LIST_DIR}/store_rows.h
        ${CMAKE_CURRENT_LIST_DIR}/mail_rows.cpp ${CMAKE_CURRENT_LIST_DIR}/mail_rows.h)
    target_include_directories(tsugumi_test_rows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(tsugumi_test_rows PUBLIC tsugumi_core)
endif()
