# The protections a shipped program is built with, in one place: on Linux what Debian builds
# its own packages with (dpkg-buildflags with hardening=+all, where it is installed, plus the
# same list as a floor), on Windows the same compiler protections as far as mingw-w64 links
# them statically, and the PE flags for ASLR and NX.
#
# Only optimised builds (Release, RelWithDebInfo, MinSizeRel) get the compile and link
# protections: _FORTIFY_SOURCE does nothing without optimisation. Sanitizer and fuzz builds keep
# their own flags: fortified string functions would hide what ASan is there to find.
# TAVELO_HARDENING=OFF leaves the protections out, for a before/after measurement.
option(TAVELO_HARDENING "Build optimised programs with the distribution's hardening" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# Windows loads the programs at a random, high address and never runs their data. Recent
# binutils default to these, older ones do not; stating them keeps them whatever ld does.
if(WIN32)
  add_link_options(LINKER:--dynamicbase,--high-entropy-va,--nxcompat)
endif()

if(NOT TAVELO_HARDENING)
  message(STATUS "Hardening: off (TAVELO_HARDENING=OFF)")
  return()
endif()
if(TAVELO_FUZZ OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  message(STATUS "Hardening: off in a sanitizer or fuzz build")
  return()
endif()

set(_tavelo_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

# The floor: what Debian's hardening=+all gives on amd64 (newer dpkg adds the stack clash and
# control flow protections; older ones leave them out).
set(_tavelo_compile_floor -fstack-protector-strong -fstack-clash-protection -fcf-protection
                          -Wformat -Werror=format-security)
set(_tavelo_fortify -D_FORTIFY_SOURCE=2)
set(_tavelo_link_floor -Wl,-z,relro -Wl,-z,now)

if(WIN32)
  # mingw-w64's stack protector and fortified functions live in libssp, which the programs link
  # statically (they are linked with -static), so no libssp-0.dll is needed. Full RELRO and
  # stack clash protection are ELF and Linux matters; -fcf-protection means nothing to Windows.
  set(_tavelo_compile_floor -fstack-protector-strong -Wformat -Werror=format-security)
  set(_tavelo_link_floor)
endif()

# Debian's own flags where dpkg-buildflags is there: only their hardening parts, never its -O2,
# -g or path mapping, which are the build type's business.
set(_tavelo_from_dpkg)
find_program(TAVELO_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TAVELO_DPKG_BUILDFLAGS)
if(TAVELO_DPKG_BUILDFLAGS AND NOT WIN32)
  foreach(var CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TAVELO_DPKG_BUILDFLAGS} --get ${var}
                    OUTPUT_VARIABLE _tavelo_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _tavelo_status ERROR_QUIET)
    if(_tavelo_status EQUAL 0)
      separate_arguments(_tavelo_flags UNIX_COMMAND "${_tavelo_flags}")
      list(APPEND _tavelo_from_dpkg ${_tavelo_flags})
    endif()
  endforeach()
  list(FILTER _tavelo_from_dpkg INCLUDE REGEX
       "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-mbranch-protection=|-D_FORTIFY_SOURCE=|-Wformat|-Werror=format-security|-Wl,-z,(relro|now)$)")
endif()

set(_tavelo_compile)
set(_tavelo_link)
foreach(flag IN LISTS _tavelo_from_dpkg)
  if(flag MATCHES "^-D_FORTIFY_SOURCE=")
    set(_tavelo_fortify ${flag})  # the level Debian chose wins over ours
  elseif(flag MATCHES "^-Wl,")
    list(APPEND _tavelo_link ${flag})
  else()
    list(APPEND _tavelo_compile ${flag})
  endif()
endforeach()
list(APPEND _tavelo_compile ${_tavelo_compile_floor})
list(APPEND _tavelo_link ${_tavelo_link_floor})
list(REMOVE_DUPLICATES _tavelo_compile)
list(REMOVE_DUPLICATES _tavelo_link)

# A flag the compiler or linker does not know (another architecture, an older compiler) is left
# out and named, rather than breaking the build.
set(_tavelo_applied)
set(_tavelo_unsupported)
set(CMAKE_REQUIRED_FLAGS -Wformat)  # gcc ignores -Werror=format-security, with a warning, alone
foreach(flag IN LISTS _tavelo_compile)
  string(MAKE_C_IDENTIFIER "TAVELO_HAS${flag}" _tavelo_var)
  check_cxx_compiler_flag(${flag} ${_tavelo_var})
  if(${_tavelo_var})
    add_compile_options($<${_tavelo_optimised}:${flag}>)
    list(APPEND _tavelo_applied ${flag})
  else()
    list(APPEND _tavelo_unsupported ${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)
foreach(flag IN LISTS _tavelo_link)
  string(MAKE_C_IDENTIFIER "TAVELO_HAS${flag}" _tavelo_var)
  check_linker_flag(CXX ${flag} ${_tavelo_var})
  if(${_tavelo_var})
    add_link_options($<${_tavelo_optimised}:${flag}>)
    list(APPEND _tavelo_applied ${flag})
  else()
    list(APPEND _tavelo_unsupported ${flag})
  endif()
endforeach()
# The stack protector links libssp on mingw-w64: the same flag at link time brings it in.
if(WIN32 AND "-fstack-protector-strong" IN_LIST _tavelo_applied)
  add_link_options($<${_tavelo_optimised}:-fstack-protector-strong>)
endif()
# A compiler that fortifies by itself would warn that the macro is defined twice.
add_compile_options($<${_tavelo_optimised}:-U_FORTIFY_SOURCE>
                    $<${_tavelo_optimised}:${_tavelo_fortify}>)
list(APPEND _tavelo_applied ${_tavelo_fortify})

string(JOIN " " _tavelo_applied ${_tavelo_applied})
message(STATUS "Hardening of optimised builds: ${_tavelo_applied}")
if(_tavelo_unsupported)
  string(JOIN " " _tavelo_unsupported ${_tavelo_unsupported})
  message(STATUS "Hardening flags this toolchain does not take: ${_tavelo_unsupported}")
endif()
