# The test folders built for Windows and run under wine (a folder that does
# not exist is skipped, so the list survives the folders moving). Tests that
# need /bin/sh or the Linux desktop are left out by their own folders.
set(OZ_WINDOWS_TEST_DIRS
  unit/core
  unit/os
  unit/catalogue
  unit/status
  unit/rclone
  unit/platform
  unit/transfer
  unit/sources
  unit/ntfs
  integration/proxy
  windows/program
  windows/dialogs
)
