# Where the uninstall target finds what one install wrote. Each DESTDIR
# has a record of its own, so that undoing a staged install never touches
# the real one, nor the real one a staged one. RECORDS comes from
# install.cmake; this sets record_files and record_folders.
if("$ENV{DESTDIR}" STREQUAL "")
  set(record_name "installed")
else()
  string(MD5 destdir_key "$ENV{DESTDIR}")
  string(SUBSTRING "${destdir_key}" 0 12 destdir_key)
  set(record_name "installed-in-destdir-${destdir_key}")
endif()
set(record_files "${RECORDS}/${record_name}.files")
set(record_folders "${RECORDS}/${record_name}.folders")
