cmake_minimum_required(VERSION 3.24)
# QCoro 0.8's promise takes a non-const lvalue given to co_return by forwarding reference and moves
# from it: "co_return m_path;" empties the member. A member must be returned as a copy
# ("co_return QString(m_path);"). This check fails on the plain form anywhere under SRC.
file(GLOB_RECURSE sources "${SRC}/*.cpp" "${SRC}/*.h")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "co_return[ \t]+m_[A-Za-z0-9_]+[ \t]*;")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "co_return of a member moves it away; return a copy:\n${text}")
endif()
message(STATUS "no member is given to co_return")
