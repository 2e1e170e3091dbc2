# Finds the two OpenCV libraries we use (core, imgproc) from Debian's
# libopencv-core-dev and libopencv-imgproc-dev, which ship no CMake package
# config of their own (that comes only with the much larger libopencv-dev).
find_path(VelmoraOpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(VelmoraOpenCV_CORE_LIBRARY opencv_core)
find_library(VelmoraOpenCV_IMGPROC_LIBRARY opencv_imgproc)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(VelmoraOpenCV
  REQUIRED_VARS VelmoraOpenCV_INCLUDE_DIR VelmoraOpenCV_CORE_LIBRARY VelmoraOpenCV_IMGPROC_LIBRARY)
if(VelmoraOpenCV_FOUND AND NOT TARGET VelmoraOpenCV::core)
  add_library(VelmoraOpenCV::core UNKNOWN IMPORTED)
  set_target_properties(VelmoraOpenCV::core PROPERTIES
    IMPORTED_LOCATION ${VelmoraOpenCV_CORE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VelmoraOpenCV_INCLUDE_DIR})
  add_library(VelmoraOpenCV::imgproc UNKNOWN IMPORTED)
  set_target_properties(VelmoraOpenCV::imgproc PROPERTIES
    IMPORTED_LOCATION ${VelmoraOpenCV_IMGPROC_LIBRARY}
    INTERFACE_LINK_LIBRARIES VelmoraOpenCV::core)
endif()
