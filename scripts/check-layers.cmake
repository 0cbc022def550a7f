# The layer check: src/core and src/l10n include nothing from src/features or src/app, and
# src/features nothing from src/app (nor the entry point beside them). Every #include is resolved
# the way the compiler resolves it (a quoted name beside the including file first, then under the
# include root src/; an angle-bracket name under src/), and the real file it names decides its
# layer, so "../features/x.h", "core/../app/y.h" and <features/x.h> are judged by where they lead.
# A name that resolves to no file under src/ (Qt, the standard library, generated files) is not
# a layer's. Inside src/features, the features may use each other but never in a circle: a
# feature reached from another never reaches it back, however long the way round.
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

# Navigation is the app's: in the feature folders listed here the screens move the user only
# through the Navigator they are given (core/router/navigator.h), so no line of theirs names
# AppRouter, and no text in them spells a location of the route table (src/app/routes/app_routes.cpp):
# a text equal to a route's path, or ending in "/" and beginning one ("/invoices/" + id; "/" alone
# is a path joined by hand and passes). Whole-line comments and what follows " // " are not read,
# nor the texts of a line that names ApiPath or an API client (client()): those are the backend's
# paths, some of which share a location's name.
if(NOT DEFINED KIVO_NAVIGATION_FEATURES)
  set(KIVO_NAVIGATION_FEATURES
      ai
      auth
      catalogue
      categories
      change_iou
      customers
      dashboard
      devices
      employees
      expenses
      gamification
      import
      invoices
      notifications
      pos
      reports
      sales
      services
      settings
      voice_intake)
endif()

function(kivo_check_navigation src out)
  set(locations)
  if(EXISTS "${src}/app/routes/app_routes.cpp")
    file(STRINGS "${src}/app/routes/app_routes.cpp" lines REGEX "route\\(\"/[^\"]*\"")
    foreach(line ${lines})
      string(REGEX MATCH "route\\(\"(/[^\"]*)\"" found "${line}")
      list(APPEND locations "${CMAKE_MATCH_1}")
    endforeach()
    list(REMOVE_ITEM locations "/")
  endif()
  set(refused)
  foreach(feature ${KIVO_NAVIGATION_FEATURES})
    file(GLOB_RECURSE sources ${src}/features/${feature}/*.cpp ${src}/features/${feature}/*.h)
    foreach(source ${sources})
      file(RELATIVE_PATH shown "${src}" "${source}")
      file(STRINGS "${source}" lines REGEX "AppRouter|\"/")
      foreach(line ${lines})
        if(line MATCHES "^[ \t]*//")
          continue()
        endif()
        string(FIND "${line}" " // " comment)
        if(comment GREATER -1)
          string(SUBSTRING "${line}" 0 ${comment} line)
        endif()
        if(line MATCHES "AppRouter")
          list(APPEND refused "${shown}: ${line}\n  names AppRouter: navigate through the screen's Navigator")
          continue()
        endif()
        if(line MATCHES "ApiPath|client\\(\\)")
          continue() # a request to the backend
        endif()
        string(REGEX MATCHALL "\"/[^\"]*\"" texts "${line}")
        foreach(text ${texts})
          string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${text}")
          if(text STREQUAL "/")
            continue() # a path joined by hand, not a location
          endif()
          foreach(location ${locations})
            string(FIND "${location}" "${text}" at)
            if(text STREQUAL location OR (text MATCHES "/$" AND at EQUAL 0))
              list(APPEND refused "${shown}: ${line}\n  spells the location ${location}: name a Place or a route value")
              break()
            endif()
          endforeach()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  set(${out} ${refused} PARENT_SCOPE)
endfunction()

# Who and where (the member, their stores, the current store) come from the Session that app
# gives, never from the keyring below app: no line in src/core, src/l10n or src/features reads
# one of the keyring's who-or-where keys (currentStoreIdKey, employeeIdKey, storesDataKey,
# userDataKey) except the keyring itself (core/storage/secure_storage_service.*), the Session's
# store part (core/bloc/store_bloc.*, which keeps the current store's id) and the files listed in
# KIVO_WHO_WHERE_READERS (each with its reason below); and no line in src/features names StoreBloc
# (a screen reads the Session and acts on stores through StoreActions). Whole-line comments and
# what follows " // " are not read.
if(NOT DEFINED KIVO_WHO_WHERE_READERS)
  set(KIVO_WHO_WHERE_READERS
      # The sign-in holders: the member part's own persistence, which restores a stored sign-in.
      features/auth/presentation/bloc/auth_bloc.cpp
      features/auth/bloc/app_start_cubit.cpp)
endif()

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)
function(kivo_check_who_where src out)
  set(refused)
  file(GLOB_RECURSE sources ${src}/core/*.cpp ${src}/core/*.h ${src}/l10n/*.cpp ${src}/l10n/*.h
       ${src}/features/*.cpp ${src}/features/*.h)
  foreach(source ${sources})
    file(RELATIVE_PATH shown "${src}" "${source}")
    set(reads TRUE)
    if(shown MATCHES "^core/storage/secure_storage_service\\.|^core/bloc/store_bloc\\."
       OR shown IN_LIST KIVO_WHO_WHERE_READERS)
      set(reads FALSE)
    endif()
    file(STRINGS "${source}" lines REGEX "(currentStoreIdKey|employeeIdKey|storesDataKey|userDataKey|StoreBloc)")
    foreach(line ${lines})
      if(line MATCHES "^[ \t]*//")
        continue()
      endif()
      string(FIND "${line}" " // " comment)
      if(comment GREATER -1)
        string(SUBSTRING "${line}" 0 ${comment} line)
      endif()
      if(reads AND line MATCHES "read[A-Za-z]*[ \t]*\\([^)]*(currentStoreIdKey|employeeIdKey|storesDataKey|userDataKey)")
        list(APPEND refused "${shown}: ${line}\n  reads who or where from the keyring: read the Session app gives")
      endif()
      if(shown MATCHES "^features/" AND line MATCHES "(^|[^A-Za-z0-9_])StoreBloc([^A-Za-z0-9_]|$)")
        list(APPEND refused "${shown}: ${line}\n  uses StoreBloc: read the Session, act on stores through StoreActions")
      endif()
    endforeach()
  endforeach()
  set(${out} ${refused} PARENT_SCOPE)
endfunction()

function(kivo_check_layers src)
  file(REAL_PATH "${src}" src)
  set(names "core and l10n" "features" "app")
  set(refused)
  set(features)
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
            if(shown MATCHES "^features/([^/]+)/" )
              set(from_feature "${CMAKE_MATCH_1}")
              if(relative MATCHES "^features/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL from_feature)
                list(APPEND features "${from_feature}" "${CMAKE_MATCH_1}")
                list(APPEND uses_${from_feature} "${CMAKE_MATCH_1}")
                list(APPEND why_${from_feature}_${CMAKE_MATCH_1} "${shown}")
              endif()
            endif()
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
  # Every feature's reach, widened until it stops growing; a feature in its own reach is in a
  # circle.
  if(features)
    list(REMOVE_DUPLICATES features)
  endif()
  foreach(feature ${features})
    set(reach ${uses_${feature}})
    set(grown TRUE)
    while(grown)
      set(grown FALSE)
      foreach(next ${reach})
        foreach(further ${uses_${next}})
          if(NOT further IN_LIST reach)
            list(APPEND reach "${further}")
            set(grown TRUE)
          endif()
        endforeach()
      endforeach()
    endwhile()
    if(feature IN_LIST reach)
      set(back)
      list(REMOVE_DUPLICATES uses_${feature})
      foreach(next ${uses_${feature}})
        list(REMOVE_DUPLICATES why_${feature}_${next})
        list(GET why_${feature}_${next} 0 example)
        list(APPEND back "${next} (${example})")
      endforeach()
      list(JOIN back ", " text)
      list(APPEND refused "features/${feature} reaches itself again through the features it uses: ${text}")
    endif()
  endforeach()
  kivo_check_navigation("${src}" navigation)
  list(APPEND refused ${navigation})
  kivo_check_who_where("${src}" who_where)
  list(APPEND refused ${who_where})
  if(refused)
    list(JOIN refused "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
cmake_policy(POP)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kivo_check_layers("${KIVO_LAYER_ROOT}")
endif()
