# Link steps run in a Ninja pool of their own: a sanitized test program takes a
# few GiB to link, so a cold build links no more of them at once than memory
# holds. PELLAN_LINK_JOBS overrides the count (for builds sharing a machine).
set(PELLAN_LINK_JOB_MIB 3072 CACHE STRING "Memory one link step may take, in MiB")
cmake_host_system_information(RESULT pellan_total_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR pellan_link_jobs_default "${pellan_total_mib} / ${PELLAN_LINK_JOB_MIB}")
if(pellan_link_jobs_default LESS 1)
  set(pellan_link_jobs_default 1)
endif()
set(PELLAN_LINK_JOBS ${pellan_link_jobs_default} CACHE STRING "Link steps run at once")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS pellan_link=${PELLAN_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK pellan_link)
