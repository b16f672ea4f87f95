# The command line on the bundled example, as a user runs it, and the files
# it writes checked against the table below:
#
#   cmake -DPROGRAM=vexlor [-DEMULATOR=wine-run.sh] -DSAMPLE=sample-book.pdf
#         -DOUT=folder -P sample-book-run.cmake
#
# OUT is emptied first. The run must answer 0 and print nothing (-q); OUT
# must then hold exactly the files of the table, each with its size and
# SHA-256. JPEG pages are the stream bytes of the PDF, Flate pages the
# bitmaps: the same on every system.
foreach(variable PROGRAM SAMPLE OUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "sample-book-run.cmake: -D${variable}=... is missing")
    endif()
endforeach()

# Name, size in bytes, SHA-256, in name order.
set(expected
    "sample-book-01.jpg 16356 8e77b8e0994ba5bf390524ec719b12da69cc22d906e896cff26cd28bfbfb47cf"
    "sample-book-02.jpg 17922 ca8a0498923e1b9983d80098841379719d32fd94a7878116296cbbbf184adc20"
    "sample-book-03.jpg 53766 6a173a8b085eea05bd90a4c82aa779316ac5db135c49ffb02f9a489f46f5f59d"
    "sample-book-04.jpg 21229 d35c6c79b61793632810ea9d718b500d9fd1e2ae6b463f712f140bb95cfdfcab"
    "sample-book-05.jpg 39174 6f0026f51f8af6aa51d190995efcb289e12e94c6c68510b8f159301ad0a71d93"
    "sample-book-06.jpg 7697 a9926d432de8c1f778288fed205bcb9eea2570fdb56e5e2ee38244d932dc562f"
    "sample-book-07.jpg 22339 fffc617af695720e0f2a29b3242d160bf662fcf62a086296a3b3f8040d7000ca"
    "sample-book-08.bmp 5182 e130348901c9adb1e242680defa9e7164fd712af7e21fb77bbc6f48b76eb7ec2"
    "sample-book-09.bmp 73782 980d1625b068188f346d9804cea85030ec7fdee703cd6d70189793334287fab0"
    "sample-book-10.bmp 75318 fa8a085266405e5d3533944f262b43effc2d31444b5f861151c76cc64c2e37a7"
    "sample-book-11.bmp 46518 a91206a8533ad09170c09da7b3b45ec50558f1576a5ccd73ef2957d41bcf3537"
    "sample-book-12.bmp 50742 1a1da6d9c05c91c411d97acfaa438a975b30f377e5bf2bc47998c7de2365b23e"
    "sample-book-13.jpg 11992 b2f2364c08edbdd7db438437bafe3baf4f4eb8ccbc1bc14b43692700ceefa6c5"
)

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" -q -d "${OUT}" "${SAMPLE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "vexlor -q -d OUT sample-book.pdf answered '${status}', not 0:\n${out}${err}")
endif()
if(NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "vexlor -q printed something:\n${out}${err}")
endif()

file(GLOB written RELATIVE "${OUT}" "${OUT}/*")
list(SORT written)
set(found "")
foreach(name IN LISTS written)
    if(IS_DIRECTORY "${OUT}/${name}")
        list(APPEND found "${name}/")
        continue()
    endif()
    file(SIZE "${OUT}/${name}" size)
    file(SHA256 "${OUT}/${name}" sum)
    list(APPEND found "${name} ${size} ${sum}")
endforeach()
list(LENGTH expected expected_count)
list(LENGTH found found_count)
if(NOT expected_count EQUAL 13)
    message(FATAL_ERROR "the table holds ${expected_count} files, not the 13 pages of the book")
endif()
if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found_lines "${found}")
    string(REPLACE ";" "\n  " expected_lines "${expected}")
    message(FATAL_ERROR "${OUT} holds ${found_count} files:\n  ${found_lines}\nexpected:\n  ${expected_lines}")
endif()
message(STATUS "sample book: ${found_count} files as expected")
