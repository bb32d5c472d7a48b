// The Visual Control Panel's record files: indicators (Global/Indicators.DBS)
// and pictures (Global/Images.DBS).
#pragma once

#include "core/record_fields.h"

namespace orv {

// Record number = indicator number, 1..1000.
#define ORV_INDICATOR_FIELDS(F)                                                 \
  F(Text, IndicatorNo, 0, 4)                                                    \
  F(Text, Description, 4, 25)                                                   \
  F(U8, TriggerType, 29, 1)        /* 1 alarm point, 2 wireless, 3 data stream */ \
  F(Text, TargetID, 30, 4)                                                      \
  F(F64, PositionX, 34, 8)         /* twips of the board */                     \
  F(F64, PositionY, 42, 8)                                                      \
  F(I32, ForeColor, 50, 4)         /* colour value, red in the low byte */      \
  F(Text, Active, 54, 1)                                                        \
  F(Bool, Deleted, 55, 2)          /* True: free slot */                        \
  F(U8, IndicatorType, 57, 1)      /* 1 standard device, 2 event trigger */     \
  F(Bool, AutoStatusUpdate, 58, 2)                                              \
  F(Bool, DetailsOnDblClick, 60, 2)                                             \
  F(Text, Reserved, 62, 37)

struct IndicatorRecord {
  static constexpr size_t kSize = 99;
  ORV_RECORD_BODY(IndicatorRecord, ORV_INDICATOR_FIELDS)
};

constexpr int kMaxIndicators = 1000;

// Record number = image number, 1..100 (only record 1 is used).
#define ORV_IMAGE_FIELDS(F)         \
  F(Text, ImageNo, 0, 3)            \
  F(Text, Description, 3, 25)       \
  F(Text, ImagePath, 28, 250)       \
  F(Bool, InUse, 278, 2)            \
  F(Text, Active, 280, 1)           \
  F(Bool, Deleted, 281, 2)          \
  F(Text, Reserved, 283, 67)

struct ImageRecord {
  static constexpr size_t kSize = 350;
  ORV_RECORD_BODY(ImageRecord, ORV_IMAGE_FIELDS)
};

constexpr int kMaxImages = 100;

}  // namespace orv
