# Every library the project links comes from Debian's packages (scripts/packages.txt).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system filesystem iostreams date_time random chrono)
find_package(log4cxx REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(YAJL REQUIRED IMPORTED_TARGET yajl)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(LIBNL REQUIRED IMPORTED_TARGET libnl-genl-3.0)
# libunbound's pkg-config file drags in libevent; find it directly.
find_path(UNBOUND_INCLUDE_DIR unbound.h REQUIRED)
find_library(UNBOUND_LIBRARY unbound REQUIRED)
if(NOT TARGET Unbound::unbound)
  add_library(Unbound::unbound UNKNOWN IMPORTED)
  set_target_properties(Unbound::unbound PROPERTIES
    IMPORTED_LOCATION ${UNBOUND_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${UNBOUND_INCLUDE_DIR})
endif()
# Boost.Asio and Boost.Thread are header-heavy; these definitions keep them quiet and lean.
add_compile_definitions(BOOST_BIND_GLOBAL_PLACEHOLDERS BOOST_ALLOW_DEPRECATED_HEADERS)
# The client's Qt 5 modules (QtWebKit and the SQLite driver come from Debian's packages too).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Sql Svg WebKitWidgets DBus Test LinguistTools)
