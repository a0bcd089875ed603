# The test folders built for Windows and run under wine (a folder that does
# not exist is skipped, so the list survives the folders moving).
# unit/desktop is left out: its tests stand in a /bin/sh script for the browser.
set(OZ_WINDOWS_TEST_DIRS
  unit/core
  unit/os
  unit/catalogue
  unit/status
  unit/rclone
  unit/platform
  unit/platform_api
  unit/transfer
  unit/remote_transfer
  unit/sources
)
