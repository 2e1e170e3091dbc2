// Image containers of the tesk image library: a 3-D voxel array with offset, resolution and a
// description map. Voxels are stored at index x + width * (y + height * z); our images have
// depth 1, so a cv::Mat header over GetFirstVoxelAddr() with rows = height, columns = width
// sees voxel (x, y, 0) at element (y, x).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace tesk {

// Thrown on every failure of the library; what() carries the message text.
class LibException : public std::exception {
  public:
    explicit LibException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

  private:
    std::string message_;
};

template <class T>
struct RGB_generic {
    T r{}, g{}, b{};
    friend bool operator==(const RGB_generic&, const RGB_generic&) = default;
};

template <class T>
struct Vector3d {
    T x{}, y{}, z{};
    friend bool operator==(const Vector3d&, const Vector3d&) = default;
};

// Where an image's pixel size came from (calibration.h gives the rules and the names).
enum class CalibrationSource { None, ImageJ, Amt, Fei, Zeiss, TiffTags, SetByUser };

// Resolution in pixels per micrometre along x, y and z. When the file defines none, `defined`
// is false and the values are 1. `source` tells which calibration gave it; resolutions set in
// code leave it None.
struct Resolution {
    float x = 1.0f, y = 1.0f, z = 1.0f;
    bool defined = false;
    CalibrationSource source = CalibrationSource::None;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The planar 8-neighbourhood, the only neighbourhood the program uses.
struct Neighbourhood {
    int connectivity = 8;
};
inline constexpr Neighbourhood nb2D_8{8};

// What ReadImage does with a grey file stored as "white is zero": invert the values, so that
// they are the brightness the file is shown with, or keep them as stored (label numbers).
enum class WhiteIsZero { Invert, Keep };

// Which file SaveImage writes: one it creates or replaces, or only one that exists already (it
// fails when the file is gone rather than make it again), for a caller that created the file
// beforehand and may remove it from another thread.
enum class SaveTarget { CreateOrReplace, Existing };

template <class T>
class Image3d {
  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    Image3d() = default;
    Image3d(std::size_t w, std::size_t h, std::size_t d) { MakeRoom(w, h, d); }
    Image3d(const Image3d& o) { *this = o; }
    // A moved-from image is empty (0 x 0 x 0), never a size without voxels.
    Image3d(Image3d&& o) noexcept { *this = std::move(o); }
    Image3d& operator=(const Image3d& o) {
        if (this != &o) {
            // Allocate first: when memory runs out, this image stays as it was.
            Allocate(o.width_, o.height_, o.depth_);
            std::copy(o.begin(), o.end(), begin());
            CopyMetadata(o);
        }
        return *this;
    }
    Image3d& operator=(Image3d&& o) noexcept {
        if (this != &o) {
            data_ = std::move(o.data_);
            width_ = std::exchange(o.width_, 0);
            height_ = std::exchange(o.height_, 0);
            depth_ = std::exchange(o.depth_, 0);
            offset_ = o.offset_;
            resolution_ = o.resolution_;
            description_ = std::move(o.description_);
        }
        return *this;
    }
    virtual ~Image3d() = default;

    // Gives the image w x h x d voxels, all zero. Throws std::bad_alloc when memory runs out.
    void MakeRoom(std::size_t w, std::size_t h, std::size_t d) {
        Allocate(w, h, d);
        std::fill(begin(), end(), T{});
    }

    std::size_t GetWidth() const { return width_; }
    std::size_t GetHeight() const { return height_; }
    std::size_t GetDepth() const { return depth_; }
    std::size_t GetImageSize() const { return width_ * height_ * depth_; }
    Vector3d<std::size_t> GetSize() const { return {width_, height_, depth_}; }
    bool IsEmpty() const { return GetImageSize() == 0; }

    T GetVoxel(std::size_t i) const { return data_[i]; }
    T GetVoxel(std::size_t x, std::size_t y, std::size_t z) const {
        return data_[GetIndex(x, y, z)];
    }
    void SetVoxel(std::size_t i, T v) { data_[i] = v; }
    void SetVoxel(std::size_t x, std::size_t y, std::size_t z, T v) {
        data_[GetIndex(x, y, z)] = v;
    }

    std::size_t GetIndex(std::size_t x, std::size_t y, std::size_t z) const {
        return x + width_ * (y + height_ * z);
    }
    Vector3d<std::size_t> GetPos(std::size_t i) const {
        return {i % width_, (i / width_) % height_, i / (width_ * height_)};
    }
    void GetPos(std::size_t i, std::size_t& x, std::size_t& y, std::size_t& z) const {
        auto p = GetPos(i);
        x = p.x, y = p.y, z = p.z;
    }
    // True on the first and last row and column of every plane.
    bool OnBorder(std::size_t i) const {
        auto p = GetPos(i);
        return p.x == 0 || p.y == 0 || p.x + 1 == width_ || p.y + 1 == height_;
    }

    T* begin() { return data_.get(); }
    T* end() { return data_.get() + GetImageSize(); }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + GetImageSize(); }
    T* GetFirstVoxelAddr() { return data_.get(); }
    const T* GetFirstVoxelAddr() const { return data_.get(); }

    // Smallest and largest voxel value; both stay untouched for an empty image.
    template <class U = T>
    void GetRange(U& min, U& max) const {
        if (IsEmpty()) return;
        auto [lo, hi] = std::minmax_element(begin(), end());
        min = *lo;
        max = *hi;
    }

    // Zeroes all voxels, keeping the size.
    void Clear() { std::fill(begin(), end(), T{}); }
    // Releases the voxels: the image becomes 0 x 0 x 0.
    void DisposeData() {
        data_.reset();
        width_ = height_ = depth_ = 0;
    }

    Vector3d<float> GetOffset() const { return offset_; }
    void SetOffset(Vector3d<float> o) { offset_ = o; }
    Resolution GetResolution() const { return resolution_; }
    void SetResolution(Resolution r) { resolution_ = r; }
    const std::map<std::string, std::string>& GetDescription() const { return description_; }
    void SetDescription(const std::string& key, const std::string& value) {
        description_[key] = value;
    }
    void SetDescription(const std::map<std::string, std::string>& d) { description_ = d; }

    // Offset, resolution and description of another image (of any voxel type).
    template <class U>
    void CopyMetadata(const Image3d<U>& o) {
        offset_ = o.GetOffset();
        resolution_ = o.GetResolution();
        description_ = o.GetDescription();
    }

    // TIFF input and output (defined in tiff_io.cpp for the supported voxel types).
    // ReadImage replaces size, voxels, resolution and description by the file's first page; the
    // offset is reset to zero. SaveImage writes the whole image (depth 1) with its resolution and
    // description. Both throw LibException on failure.
    void ReadImage(const std::string& path, WhiteIsZero whiteIsZero = WhiteIsZero::Invert);
    void SaveImage(const std::string& path,
                   SaveTarget target = SaveTarget::CreateOrReplace) const;

  private:
    void Allocate(std::size_t w, std::size_t h, std::size_t d) {
        const std::size_t n = w * h * d;
        if (w != 0 && (n / w != h * d || (h != 0 && (h * d) / h != d))) throw std::bad_alloc();
        if (n != GetImageSize() || !data_) data_.reset(n ? new T[n] : nullptr);
        width_ = w, height_ = h, depth_ = d;
    }

    std::unique_ptr<T[]> data_;
    std::size_t width_ = 0, height_ = 0, depth_ = 0;
    Vector3d<float> offset_{};
    Resolution resolution_{};
    std::map<std::string, std::string> description_;
};

// The record a component keeps: the value its pixels carry in the source image, its pixel count
// and its bounding box (inclusive corners, filled in by the labelling; valid when size > 0).
template <class V>
struct ComponentInfo {
    V value{};
    std::uint64_t size = 0;
    Vector3d<std::size_t> boxMin{}, boxMax{};
};

// Component numbers (0 = background) plus an ordered map from number to the component's record.
template <class L, class V>
class LabeledImage3d : public Image3d<L> {
  public:
    using Image3d<L>::Image3d;

    std::map<L, ComponentInfo<V>> components;

    // Sets the component's voxels to 0 and forgets its record; unknown numbers do nothing.
    void RemoveComponent(L n) {
        auto it = components.find(n);
        if (it == components.end() || n == 0) return;
        for (L& v : *this)
            if (v == n) v = 0;
        components.erase(it);
    }
    // The source value of component n (0 when it does not exist).
    V GetComponentValue(L n) const {
        auto it = components.find(n);
        return it == components.end() ? V{} : it->second.value;
    }
};

}  // namespace tesk
