# ENet 1.3.17 from Debian's source (scripts/install-deps.sh unpacks it outside the clone).
# ENet reaches the network only through its enet_socket_* functions: the game provides
# those itself (src/platform/net/datagram_socket.cpp), so that a connection can run over a
# relay or, in a browser, over a WebSocket without ENet knowing. ENet's own POSIX versions
# are kept under other names (enet_os_*) as the plain UDP backend.
set(TB_ENET_SOURCE "$ENV{HOME}/.cache/tankbattle/enet" CACHE PATH "ENet's unpacked Debian source")
if(NOT EXISTS ${TB_ENET_SOURCE}/protocol.c OR NOT EXISTS ${TB_ENET_SOURCE}/include/enet/enet.h)
  message(FATAL_ERROR "ENet's source is not in ${TB_ENET_SOURCE}: run make deps (scripts/install-deps.sh), "
                      "or set TB_ENET_SOURCE to an unpacked 'apt-get source enet'")
endif()
set(tb_enet_files callbacks.c compress.c host.c list.c packet.c peer.c protocol.c unix.c)
list(TRANSFORM tb_enet_files PREPEND ${TB_ENET_SOURCE}/)
add_library(tank_enet STATIC ${tb_enet_files})
target_include_directories(tank_enet SYSTEM PUBLIC ${TB_ENET_SOURCE}/include)
target_compile_definitions(tank_enet PRIVATE HAS_FCNTL=1 HAS_POLL=1 HAS_GETADDRINFO=1 HAS_GETNAMEINFO=1
                           HAS_GETHOSTBYNAME_R=1 HAS_GETHOSTBYADDR_R=1 HAS_INET_PTON=1 HAS_INET_NTOP=1
                           HAS_MSGHDR_FLAGS=1 HAS_SOCKLEN_T=1)
target_compile_options(tank_enet PRIVATE -w)
set(tb_enet_socket_calls create bind get_address set_option get_option send receive wait destroy)
set(tb_enet_renames "")
foreach(f ${tb_enet_socket_calls})
  list(APPEND tb_enet_renames enet_socket_${f}=enet_os_socket_${f})
endforeach()
# ENet's clock is the game's too (src/platform/net/enet_clock.cpp): it counts only the time the
# process was running.
list(APPEND tb_enet_renames enet_time_get=enet_os_time_get enet_time_set=enet_os_time_set)
set_source_files_properties(${TB_ENET_SOURCE}/unix.c PROPERTIES COMPILE_DEFINITIONS "${tb_enet_renames}")
unset(tb_enet_files)
unset(tb_enet_renames)
