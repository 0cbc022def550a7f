# The layer check: src/core and src/l10n include nothing from src/features or src/app, and
# src/features nothing from src/app (nor the entry point beside them). Every #include is resolved
# the way the compiler resolves it (a quoted name beside the including file first, then under the
# include root src/; an angle-bracket name under src/), and the real file it names decides its
# layer, so "../features/x.h", "core/../app/y.h" and <features/x.h> are judged by where they lead.
# A name that resolves to no file under src/ (Qt, the standard library, generated files) is not
# a layer's.
#   include() it and call kivo_check_layers(<src>), or
#   cmake -DKIVO_LAYER_ROOT=<src> -P check-layers.cmake

# The rank of a file under src/ (given relative to it): core and l10n 0, features 1, app and the
# files at the root of src/ 2; anything else is no layer's (-1).
function(kivo_layer_rank relative out)
  if(relative MATCHES "^(core|l10n)/")
    set(${out} 0 PARENT_SCOPE)
  elseif(relative MATCHES "^features/")
    set(${out} 1 PARENT_SCOPE)
  elseif(relative MATCHES "^app/" OR NOT relative MATCHES "/")
    set(${out} 2 PARENT_SCOPE)
  else()
    set(${out} -1 PARENT_SCOPE)
  endif()
endfunction()

function(kivo_check_layers src)
  file(REAL_PATH "${src}" src)
  set(names "core and l10n" "features" "app")
  set(refused)
  file(GLOB_RECURSE sources ${src}/core/*.cpp ${src}/core/*.h ${src}/l10n/*.cpp ${src}/l10n/*.h
       ${src}/features/*.cpp ${src}/features/*.h)
  foreach(source ${sources})
    file(RELATIVE_PATH shown "${src}" "${source}")
    kivo_layer_rank("${shown}" own)
    get_filename_component(dir "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line ${lines})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" quoted "${line}")
      set(name "${CMAKE_MATCH_1}")
      if(quoted MATCHES "^\"")
        set(candidates "${dir}/${name}" "${src}/${name}")
      else()
        set(candidates "${src}/${name}")
      endif()
      foreach(candidate ${candidates})
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
          file(REAL_PATH "${candidate}" target)
          file(RELATIVE_PATH relative "${src}" "${target}")
          if(NOT relative MATCHES "^\\.\\./")
            kivo_layer_rank("${relative}" rank)
            if(rank GREATER own)
              list(GET names ${own} from)
              list(APPEND refused "${shown} includes src/${relative} (${line}): ${from} may not reach a layer above")
            endif()
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    list(JOIN refused "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kivo_check_layers("${KIVO_LAYER_ROOT}")
endif()
