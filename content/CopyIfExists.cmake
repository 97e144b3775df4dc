# cmake -DSRC=<folder> -DDST=<folder> -P CopyIfExists.cmake: copies SRC over DST when SRC exists.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
