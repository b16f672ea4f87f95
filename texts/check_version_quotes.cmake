# Fails unless every document that quotes the version to the user (the
# README's --version row and the two help documents) quotes VERSION.
#   cmake -DVERSION=0.85 -DSOURCE_DIR=... -P check_version_quotes.cmake
foreach(document README.md shell/Vexlor.htm shell/VexlorE.htm)
    file(READ ${SOURCE_DIR}/${document} text)
    string(FIND "${text}" "Vexlor Ver ${VERSION}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${document} does not quote \"Vexlor Ver ${VERSION}\"")
    endif()
    string(REGEX MATCHALL "Vexlor Ver [0-9]+\\.[0-9]+" quotes "${text}")
    foreach(quote IN LISTS quotes)
        if(NOT quote STREQUAL "Vexlor Ver ${VERSION}")
            message(FATAL_ERROR "${document} quotes \"${quote}\", not version ${VERSION}")
        endif()
    endforeach()
endforeach()
