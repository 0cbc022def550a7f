# The layer check itself (scripts/check-layers.cmake), run on small source trees written here:
# every include that reaches a layer above the file's own is refused, whichever way its path is
# spelled, as are features that use each other in a circle; a tree whose includes stay in their
# layers passes; in a feature whose navigation is the app's, a line naming AppRouter or spelling
# a location of the route table is refused; a read of the keyring's who-or-where keys below app
# (outside the store part) and a feature naming StoreBloc are refused.
#   cmake -DKIVO_LAYER_CHECK=<scripts/check-layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake

# Each case: a name, "passes", "refused" (a layer above), "navigation" or "who-where", then the tree as path=content pairs (| stands for a
# new line). Every tree also holds the headers listed in `common`.
set(common
  "core/storage/db.h=#pragma once"
  "core/sync/upload/upload.h=#pragma once|#include \"core/storage/db.h\""
  "l10n/strings.h=#pragma once"
  "features/sales/sale.h=#pragma once|#include \"core/storage/db.h\""
  "app/router.h=#pragma once|#include \"features/sales/sale.h\""
  "main.cpp=#include \"app/router.h\"")

set(cases
  "clean tree|passes|core/sync/sync.cpp=#include \"core/sync/upload/upload.h\"|#include <QString>|#include \"sync.moc\""
  "include beside the file, in its own layer|passes|core/sync/sync.cpp=#include \"upload/upload.h\"|#include \"../storage/db.h\""
  "a folder of core named like a layer above|passes|core/widgets/features/chip.h=#pragma once|core/widgets/w.cpp=#include \"features/chip.h\""
  "features include core, l10n and each other|passes|features/pos/pos.cpp=#include \"features/sales/sale.h\"|#include \"../../l10n/strings.h\"|#include \"core/storage/db.h\""
  "core names features from the root|refused|core/sync/sync.cpp=#include \"features/sales/sale.h\""
  "core reaches features with ../|refused|core/sync/sync.cpp=#include \"../../features/sales/sale.h\""
  "core reaches app with ../../|refused|core/sync/upload/queue.cpp=#include \"../../../app/router.h\""
  "core climbs out of core and into app|refused|core/sync/sync.cpp=#include \"core/../app/router.h\""
  "core names features in angle brackets|refused|core/sync/sync.cpp=#include <features/sales/sale.h>"
  "l10n reaches features with ../|refused|l10n/texts.cpp=#include \"../features/sales/sale.h\""
  "features reach app with ../|refused|features/pos/pos.cpp=#include \"../../app/router.h\""
  "features climb into app from the root|refused|features/pos/pos.cpp=#include \"features/../app/router.h\""
  "core includes the entry point|refused|core/sync/sync.cpp=#include \"../../main.cpp\""
  "features used in a chain|passes|features/pos/pos.cpp=#include \"features/sales/sale.h\"|features/stock/stock.cpp=#include \"features/pos/pos.h\"|features/pos/pos.h=#pragma once"
  "two features that use each other|refused|features/pos/pos.h=#pragma once|features/sales/sale.cpp=#include \"features/pos/pos.h\"|features/pos/pos.cpp=#include \"../sales/sale.h\""
  "three features in a circle|refused|features/pos/pos.h=#pragma once|features/stock/stock.h=#pragma once|features/sales/sale.cpp=#include \"features/pos/pos.h\"|features/pos/pos.cpp=#include \"features/stock/stock.h\"|features/stock/stock.cpp=#include \"features/sales/sale.h\""
  # Navigation: features/pos is listed as a feature whose navigation is the app's.
  "a listed feature names places and route values|passes|app/routes/app_routes.cpp=route(\"/invoices/:id\")|route(\"/invoices/new\")|features/pos/pos.cpp=navigator->open(this, InvoiceRoute{id})|api.get(QStringLiteral(\"/stores/{}/invoices\"))|// opens \"/invoices/new\"|go() // as \"/invoices/new\" did"
  "a listed feature joins a file path by hand|passes|app/routes/app_routes.cpp=route(\"/invoices/new\")|features/pos/pos.cpp=const QString file = folder + QStringLiteral(\"/\") + name"
  "a listed feature asks the backend for a path named like a location|passes|app/routes/app_routes.cpp=route(\"/stores\")|route(\"/market-prices\")|features/pos/repo.cpp=co_await m_api->client().post(u\"/stores\"_s, body)|auto request = client.get(ApiPath(\"/market-prices\"))"
  "a feature not listed still reaches the router|passes|app/routes/app_routes.cpp=route(\"/invoices/new\")|features/sales/old.cpp=AppRouter::of(this)->push(QStringLiteral(\"/invoices/new\"))"
  "a listed feature names AppRouter|navigation|features/pos/pos.cpp=if (AppRouter *router = AppRouter::of(this)) router->pop()"
  "a listed feature spells a location|navigation|app/routes/app_routes.cpp=route(\"/invoices/new\")|features/pos/pos.h=inline void go(R r) { r.push(QStringLiteral(\"/invoices/new\")) }"
  "a listed feature builds a location from its start|navigation|app/routes/app_routes.cpp=route(\"/invoices/:id\")|features/pos/pos.cpp=push(QStringLiteral(\"/invoices/\") + id)"
  # Who and where: the keyring's who-or-where keys are read only by app and the store part.
  "core reads the current store from the keyring|who-where|core/sync/sync.cpp=const auto id = co_await m_storage->read(SecureStorageService::currentStoreIdKey)"
  "a feature reads the member from the keyring|who-where|features/pos/pos.cpp=auto reading = storage->read(SecureStorageService::userDataKey)"
  "a feature reads the store list through a helper of the keyring|who-where|features/pos/pos.cpp=auto stores = co_await storage->readWithLegacyFallback(SecureStorageService::storesDataKey, {})"
  "a feature names StoreBloc|who-where|features/pos/pos.h=#pragma once|class StoreBloc"
  "the store part, app and writes pass|passes|core/bloc/store_bloc.cpp=auto id = co_await m_storage->read(SecureStorageService::currentStoreIdKey)|app/root.cpp=auto user = co_await storage->read(SecureStorageService::userDataKey)|features/pos/pos.cpp=co_await storage->write(SecureStorageService::employeeIdKey, id)|// the StoreBloc of app|f() // as StoreBloc did")

set(failures)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name expected)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(root "${WORK}/${folder}")
  file(REMOVE_RECURSE "${root}")
  set(files ${common})
  # The fields after the expectation: "path=first line" starts a file, anything else is its next line.
  foreach(field ${fields})
    if(field MATCHES "^[a-z0-9_/.]+\\.(h|cpp)=")
      list(APPEND files "${field}")
    else()
      list(POP_BACK files last)
      list(APPEND files "${last}|${field}")
    endif()
  endforeach()
  foreach(entry ${files})
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} path)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 content)
    string(REPLACE "|" "\n" content "${content}")
    file(WRITE "${root}/src/${path}" "${content}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DKIVO_LAYER_ROOT=${root}/src -DKIVO_NAVIGATION_FEATURES=pos
                          -P ${KIVO_LAYER_CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "passes" AND NOT result EQUAL 0)
    list(APPEND failures "${name}: refused, should pass:\n${out}")
  elseif(expected STREQUAL "refused" AND result EQUAL 0)
    list(APPEND failures "${name}: passed, should be refused")
  elseif(expected STREQUAL "refused" AND NOT out MATCHES "a layer above|reaches itself again")
    list(APPEND failures "${name}: failed for another reason:\n${out}")
  elseif(expected STREQUAL "navigation" AND result EQUAL 0)
    list(APPEND failures "${name}: passed, should be refused")
  elseif(expected STREQUAL "navigation" AND NOT out MATCHES "names AppRouter|spells the location")
    list(APPEND failures "${name}: failed for another reason:\n${out}")
  elseif(expected STREQUAL "who-where" AND result EQUAL 0)
    list(APPEND failures "${name}: passed, should be refused")
  elseif(expected STREQUAL "who-where" AND NOT out MATCHES "reads who or where from the keyring|uses StoreBloc")
    list(APPEND failures "${name}: failed for another reason:\n${out}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "${count} trees checked")
