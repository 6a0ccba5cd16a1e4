cmake_minimum_required(VERSION 3.25)
# Plugins, engines and the layers below reach the host only through its
# interfaces (LTNPluginHost, LTNPresenter, ...): the concrete controller is
# for the application shell (app/) and the composition roots of tests and
# benchmarks. Run with -DROOT=<source folder>.
set(layers platform bridge webview plugins)
set(allowed bridge/LTNViewController.hpp bridge/LTNViewController.cpp)
set(offenders "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${layer}/*.hpp" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.h")
  foreach(file IN LISTS files)
    if(file IN_LIST allowed OR file MATCHES "/tests/")
      continue()
    endif()
    file(STRINGS "${ROOT}/${file}" hits REGEX "#[ \t]*include[ \t]*[\"<][^\">]*LTNViewController\\.hpp[\">]")
    if(hits)
      list(APPEND offenders "${file}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "These files include the concrete controller; use LTNPluginHost or LTNPresenter instead:\n  ${listed}")
endif()
