// Small random images for comparing the optimised candidate stages with the plain ones. Every
// random draw is a statement or a braced initialiser of its own, so the sequence of draws (and
// with it every image) is the same with any compiler.
#pragma once

#include <algorithm>
#include <opencv2/imgproc.hpp>

// Edge maps of dark vesicles with bright rims on a grey, noisy background, blurred, turned into a
// gradient magnitude and normalised to [0, 1]: they hold rims, basins, spurs and border contacts.
inline cv::Mat RandomEdgeMap(int rows, int cols, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat grey(rows, cols, CV_32F, cv::Scalar(0.6));
    const int vesicles = rng.uniform(1, 6);
    for (int k = 0; k < vesicles; ++k) {
        const cv::Point centre{rng.uniform(0, cols), rng.uniform(0, rows)};
        const int radius = rng.uniform(3, std::max(4, std::min(rows, cols) / 3));
        const double inside = rng.uniform(0.1, 0.4);
        const double rim = rng.uniform(0.7, 1.0);
        const int thickness = rng.uniform(1, 3);
        cv::circle(grey, centre, radius, cv::Scalar(inside), cv::FILLED);
        cv::circle(grey, centre, radius, cv::Scalar(rim), thickness);
    }
    cv::Mat noise(rows, cols, CV_32F);
    const double sigma = rng.uniform(0.01, 0.08);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    grey += noise;
    cv::GaussianBlur(grey, grey, cv::Size(0, 0), rng.uniform(0.6, 1.5));
    cv::Mat dx, dy, magnitude;
    cv::Sobel(grey, dx, CV_32F, 1, 0);
    cv::Sobel(grey, dy, CV_32F, 0, 1);
    cv::magnitude(dx, dy, magnitude);
    cv::normalize(magnitude, magnitude, 0.0, 1.0, cv::NORM_MINMAX);
    return magnitude;
}

// Smooth random noise normalised to [0, 1]: many irregular basins with ragged rims.
inline cv::Mat RandomNoiseField(int rows, int cols, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat field(rows, cols, CV_32F);
    rng.fill(field, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(field, field, cv::Size(0, 0), 1.0 + seed % 3);
    cv::normalize(field, field, 0.0, 1.0, cv::NORM_MINMAX);
    return field;
}

// A random 0/1 CV_32F mask of blobs, rings and strokes.
inline cv::Mat RandomBlobMask(int rows, int cols, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat mask = cv::Mat::zeros(rows, cols, CV_32F);
    const int shapes = rng.uniform(1, 8);
    for (int k = 0; k < shapes; ++k) {
        const cv::Point a{rng.uniform(0, cols), rng.uniform(0, rows)};
        if (rng.uniform(0, 3) == 0) {
            const cv::Point b{rng.uniform(0, cols), rng.uniform(0, rows)};
            const int thickness = rng.uniform(1, 6);
            cv::line(mask, a, b, cv::Scalar(1.0), thickness);
        } else {
            const cv::Size axes{rng.uniform(1, cols / 2 + 2), rng.uniform(1, rows / 2 + 2)};
            const double angle = rng.uniform(0.0, 180.0);
            const bool filled = rng.uniform(0, 2) == 1;
            const int thickness = filled ? cv::FILLED : rng.uniform(1, 5);
            cv::ellipse(mask, a, axes, angle, 0, 360, cv::Scalar(1.0), thickness);
        }
    }
    return mask;
}
