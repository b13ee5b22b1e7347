/*
 * Holds one record per drive and looks it up by drive number.
 */
#include "records/drives.h"

std::array<DriveState, DriveCount + 1> driveTable;

DriveState& DriveRecord(u16 drive) {
  return drive >= 1 && drive <= DriveCount ? driveTable[drive] : driveTable[0];
}
