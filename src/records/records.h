// Record files and code tables: the device file, the loaders of the other
// record files of the data folder, and the code/name tables behind every list.
#pragma once

#include "records/code_tables.h"
#include "records/device.h"
#include "records/backup.h"
#include "records/copy_range.h"
#include "records/loaders.h"
