// The expected diameter from the labels of a position and from the image's own estimate.
#include "data/expected_diameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "data/image_loading.h"
#include "data/messages.h"
#include "detection/size_estimate.h"
#include "support/test_support.h"

namespace {

using namespace Velmora;

// 4 nm per pixel.
constexpr float kPpum = 250.0f;

tesk::Image3d<float> Calibrated(std::size_t w, std::size_t h) {
    tesk::Image3d<float> image(w, h, 1);
    image.SetResolution({kPpum, kPpum, 1.0f, true});
    return image;
}

// Square objects of the given sides (pixels) in a row, labelled 1, 2, ...: their equivalent
// diameters in nm are known from their areas.
tesk::Image3d<unsigned short> Squares(const tesk::Image3d<float>& image,
                                      const std::vector<std::size_t>& sides) {
    tesk::Image3d<unsigned short> labels = MakeEmptyLabels(image);
    std::size_t x0 = 2;
    unsigned short label = 1;
    for (std::size_t side : sides) {
        for (std::size_t y = 2; y < 2 + side; ++y)
            for (std::size_t x = x0; x < x0 + side; ++x) labels.SetVoxel(x, y, 0, label);
        x0 += side + 3;
        ++label;
    }
    return labels;
}

// The equivalent diameter the table reports for a square of `side` pixels of 4 nm.
double SquareDiameterNm(std::size_t side) {
    return std::sqrt(double(side * side) * 16.0 * 4.0 / std::numbers::pi);
}

TEST(SuggestDiameterFromLabels, MedianOfTheLabelledObjects) {
    const tesk::Image3d<float> image = Calibrated(80, 30);
    // Three marked vesicles: the middle one's diameter, whatever the order.
    DiameterSuggestion s = SuggestDiameterFromLabels(image, Squares(image, {12, 4, 20}));
    ASSERT_EQ(s.error, DiameterSourceError::None);
    EXPECT_EQ(s.objects, 3u);
    EXPECT_NEAR(s.diameterNm, SquareDiameterNm(12), 1e-9 * SquareDiameterNm(12));
    // An even count: the mean of the middle two.
    s = SuggestDiameterFromLabels(image, Squares(image, {4, 8, 12, 16}));
    ASSERT_EQ(s.error, DiameterSourceError::None);
    EXPECT_NEAR(s.diameterNm, (SquareDiameterNm(8) + SquareDiameterNm(12)) / 2, 1e-6);
}

TEST(SuggestDiameterFromLabels, SaysWhyWithoutObjectsOrPixelSize) {
    const tesk::Image3d<float> image = Calibrated(40, 30);
    EXPECT_EQ(SuggestDiameterFromLabels(image, MakeEmptyLabels(image)).error,
              DiameterSourceError::NoObjects);
    tesk::Image3d<float> uncalibrated(40, 30, 1);
    EXPECT_EQ(SuggestDiameterFromLabels(uncalibrated, Squares(uncalibrated, {5})).error,
              DiameterSourceError::NoPixelSize);
    EXPECT_EQ(SuggestDiameterMessage(DiameterSourceError::NoObjects),
              "No objects are labelled at this position! Mark a few typical vesicles with the "
              "brush, then suggest again.");
    EXPECT_EQ(SuggestDiameterMessage(DiameterSourceError::NoPixelSize),
              EstimateDiameterMessage(DiameterSourceError::NoPixelSize));
    EXPECT_EQ(SuggestDiameterMessage(DiameterSourceError::None), "");
}

// Dark discs on a bright background: the estimate is the granulometry's diameter in pixels
// converted with the pixel size, for the polarity asked.
TEST(EstimateDiameterOfImage, TheGranulometryInNanometres) {
    tesk::Image3d<float> image = Calibrated(160, 160);
    for (std::size_t k = 0; k < image.GetImageSize(); ++k) image.SetVoxel(k, 200.0f);
    for (const auto& [cx, cy] :
         {std::pair{40.0, 40.0}, {110.0, 45.0}, {50.0, 115.0}, {115.0, 115.0}})
        for (std::size_t y = 0; y < 160; ++y)
            for (std::size_t x = 0; x < 160; ++x)
                if (std::hypot(x - cx, y - cy) <= 12.0) image.SetVoxel(x, y, 0, 60.0f);
    const double px = EstimateObjectDiameterPx(image, ObjectPolarity::Darker);
    ASSERT_GT(px, 20.0);
    ASSERT_LT(px, 28.0);
    const DiameterSuggestion s = EstimateDiameterOfImage(image, ObjectPolarity::Darker);
    ASSERT_EQ(s.error, DiameterSourceError::None);
    EXPECT_EQ(s.diameterNm, static_cast<float>(px * 1000.0 / kPpum));
    // Without a pixel size there are no nanometres; a flat image shows no object.
    tesk::Image3d<float> uncalibrated = image;
    uncalibrated.SetResolution({});
    EXPECT_EQ(EstimateDiameterOfImage(uncalibrated, ObjectPolarity::Either).error,
              DiameterSourceError::NoPixelSize);
    EXPECT_EQ(EstimateDiameterOfImage(Calibrated(64, 64), ObjectPolarity::Either).error,
              DiameterSourceError::NoObjects);
}

}  // namespace
