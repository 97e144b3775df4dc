# cmake -DNAME=<assembly simple name> -DPAYLOAD=<file> -DOUTPUT=<file> -P MakeMetadataImage.cmake
# Writes a metadata image: the header of platform/codeloader/MetadataImage.h, then the payload.

string(LENGTH "${NAME}" name_length)
string(REGEX MATCH "[/\\\\\n\r\t]" bad_char "${NAME}")
if(name_length EQUAL 0 OR name_length GREATER 255 OR bad_char)
  message(FATAL_ERROR "metadata image: invalid assembly name '${NAME}'")
endif()
file(SHA256 "${PAYLOAD}" digest)
file(WRITE "${OUTPUT}.header" "CODELOADER-METADATA 1\nname=${NAME}\nsha256=${digest}\n\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${OUTPUT}.header" "${PAYLOAD}"
  OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE rc)
file(REMOVE "${OUTPUT}.header")
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "metadata image: writing ${OUTPUT} failed")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
