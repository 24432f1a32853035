// The scan formats a camera builds from its settings.
#include <string>

#include <gtest/gtest.h>

#include "plugin/vision_cam.h"

TEST(VisionCamFormats, OneNumberAndOneTextPerFieldWithoutTheLastSeparator) {
  struct Case {
    std::string split;
    int dataLen;
    const char* numbers;
    const char* texts;
  };
  const Case cases[] = {{",", 3, "%f,%f,%f", "%[^,],%[^,],%[^,]"},
                        {",", 1, "%f", "%[^,]"},
                        {";", 2, "%f;%f", "%[^;];%[^;]"},
                        // Only the last character goes: a longer separator keeps its head.
                        {"||", 2, "%f||%f|", "%[^||]||%[^||]|"}};
  for (const Case& c : cases) {
    std::string numbers;
    std::string texts;
    VisionCam::regularFormater(c.split, c.dataLen, numbers, texts);
    EXPECT_EQ(numbers, c.numbers) << c.split << c.dataLen;
    EXPECT_EQ(texts, c.texts) << c.split << c.dataLen;
  }
}
