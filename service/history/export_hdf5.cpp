#include "service/history/export.h"
#include "service/history/export_file.h"

#include <hdf5.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace qm384::service::history {
namespace {

// Rows per chunk and per write: a few MB in memory, and chunks that compress well.
constexpr hsize_t block_rows = 65536;

// An HDF5 id that closes itself.
class Id {
  public:
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Id() {
        if (id_ >= 0)
            close_(id_);
    }
    Id(const Id &) = delete;
    Id &operator=(const Id &) = delete;
    operator hid_t() const { return id_; }
    bool ok() const { return id_ >= 0; }

  private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

void text_attribute(hid_t on, const char *name, const std::string &value) {
    const Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, value.empty() ? 1 : value.size());
    H5Tset_strpad(type, H5T_STR_NULLTERM);
    const Id space(H5Screate(H5S_SCALAR), H5Sclose);
    const Id a(H5Acreate2(on, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(a, type, value.c_str());
}

void number_attribute(hid_t on, const char *name, double value) {
    const Id space(H5Screate(H5S_SCALAR), H5Sclose);
    const Id a(H5Acreate2(on, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(a, H5T_NATIVE_DOUBLE, &value);
}

// A dataset of rows x width that grows by blocks: chunked, shuffled and deflated.
class Column {
  public:
    Column(hid_t group, const char *name, hid_t file_type, hid_t memory_type, hsize_t width)
        : memory_type_(memory_type), width_(width) {
        const hsize_t now[2] = {0, width}, most[2] = {H5S_UNLIMITED, width};
        const Id space(H5Screate_simple(width > 1 ? 2 : 1, now, most), H5Sclose);
        const Id props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        const hsize_t chunk[2] = {block_rows, width};
        H5Pset_chunk(props, width > 1 ? 2 : 1, chunk);
        H5Pset_shuffle(props);
        H5Pset_deflate(props, 4);
        set_ = H5Dcreate2(group, name, file_type, space, H5P_DEFAULT, props, H5P_DEFAULT);
    }
    ~Column() {
        if (set_ >= 0)
            H5Dclose(set_);
    }
    Column(const Column &) = delete;
    Column &operator=(const Column &) = delete;
    hid_t id() const { return set_; }

    bool append(const void *data, hsize_t rows) {
        if (set_ < 0)
            return false;
        if (rows == 0)
            return true;
        const hsize_t size[2] = {rows_ + rows, width_};
        if (H5Dset_extent(set_, size) < 0)
            return false;
        const Id file_space(H5Dget_space(set_), H5Sclose);
        const hsize_t start[2] = {rows_, 0}, count[2] = {rows, width_};
        H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr);
        const Id memory_space(H5Screate_simple(width_ > 1 ? 2 : 1, count, nullptr), H5Sclose);
        rows_ += rows;
        return H5Dwrite(set_, memory_type_, memory_space, file_space, H5P_DEFAULT, data) >= 0;
    }

  private:
    hid_t set_ = -1;
    hid_t memory_type_;
    hsize_t width_;
    hsize_t rows_ = 0;
};

// One converter's group, written a block at a time.
class ConverterGroup {
  public:
    ConverterGroup(hid_t file, const std::string &name, const std::vector<NamedChannel> &named)
        : group_(H5Gcreate2(file, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose),
          named_(named), time_(group_, "time", H5T_STD_I64LE, H5T_NATIVE_INT64, 1),
          raw_(group_, "raw", H5T_STD_U16LE, H5T_NATIVE_UINT16, 8),
          status_(group_, "status", H5T_STD_U8LE, H5T_NATIVE_UINT8, 1),
          error_(group_, "error", H5T_STD_U8LE, H5T_NATIVE_UINT8, 1) {
        text_attribute(time_.id(), "unit", "ns since 1970-01-01T00:00:00Z (UTC)");
        text_attribute(raw_.id(), "unit",
                       "mV, as the converter sends them; 0 where status is not 0");
        text_attribute(status_.id(), "meaning",
                       "0 good, 1 failed (error: the library's code), 2 device gone");
        for (const NamedChannel &n : named) {
            values_.push_back(std::make_unique<Column>(group_, n.name.c_str(), H5T_IEEE_F64LE,
                                                       H5T_NATIVE_DOUBLE, 1));
            const hid_t set = values_.back()->id();
            text_attribute(set, "unit", n.unit);
            number_attribute(set, "channel", n.channel);
            number_attribute(set, "gain", n.gain);
            number_attribute(set, "offset", n.offset);
            text_attribute(set, "calibration",
                           "value = gain * raw + offset; NaN where status is not 0");
        }
    }

    bool ok() const { return group_.ok(); }

    void add(const RawRow &row) {
        times_.push_back(row.time_ns);
        const bool good = row.status == SampleStatus::ok;
        for (std::size_t k = 0; k < 8; ++k)
            raws_.push_back(good ? static_cast<std::uint16_t>(row.values[k]) : 0);
        statuses_.push_back(static_cast<std::uint8_t>(row.status));
        errors_.push_back(row.error);
        for (const NamedChannel &n : named_)
            named_values_.push_back(good ? named_value(n, row.values[n.channel - 1]) : NAN);
    }

    bool full() const { return times_.size() >= block_rows; }

    bool flush() {
        const hsize_t rows = times_.size();
        bool ok = time_.append(times_.data(), rows) && raw_.append(raws_.data(), rows) &&
                  status_.append(statuses_.data(), rows) && error_.append(errors_.data(), rows);
        for (std::size_t c = 0; c < values_.size() && ok; ++c) {
            std::vector<double> column(rows);
            for (hsize_t r = 0; r < rows; ++r)
                column[r] = named_values_[r * named_.size() + c];
            ok = values_[c]->append(column.data(), rows);
        }
        times_.clear();
        raws_.clear();
        statuses_.clear();
        errors_.clear();
        named_values_.clear();
        return ok;
    }

  private:
    Id group_;
    std::vector<NamedChannel> named_;
    Column time_, raw_, status_, error_;
    std::vector<std::unique_ptr<Column>> values_;
    std::vector<std::int64_t> times_;
    std::vector<std::uint16_t> raws_;
    std::vector<std::uint8_t> statuses_, errors_;
    std::vector<double> named_values_; // row-major: rows x named
};

std::string write_groups(hid_t file, const Reader &reader,
                         const std::vector<std::string> &converters, TimeRange range,
                         const ExportProgress &progress) {
    std::int64_t total = 0, done = 0;
    for (const std::string &c : converters)
        total += reader.raw_count(c, range);
    for (const std::string &c : converters) {
        const std::optional<std::vector<NamedChannel>> named = reader.channels(c);
        if (!named)
            return "the history holds no converter " + c;
        ConverterGroup group(file, c, *named);
        if (!group.ok())
            return "cannot make the group " + c;
        bool written = true;
        const DbError e = reader.raw(c, range, [&](const RawRow &row) {
            group.add(row);
            ++done;
            if (group.full()) {
                written = group.flush();
                if (progress)
                    progress(done, total);
            }
            return written;
        });
        if (e)
            return "cannot read the history: " + e.message;
        if (!written || !group.flush())
            return "cannot write the HDF5 file";
    }
    if (progress)
        progress(done, total);
    return "";
}

} // namespace

bool hdf5_built() {
    return true;
}

std::string export_hdf5(const Reader &reader, const std::vector<std::string> &converters,
                        TimeRange range, const std::string &path, const ExportProgress &progress) {
    // HDF5 prints its own error stack otherwise; ours says what failed.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // H5F_ACC_EXCL creates it with O_EXCL: a name there already, or a link, is refused.
    return export_in_place(path, [&](const std::string &part) -> std::string {
        const Id file(H5Fcreate(part.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        if (!file.ok())
            return "cannot make " + part;
        std::string why = write_groups(file, reader, converters, range, progress);
        if (why.empty() && H5Fflush(file, H5F_SCOPE_GLOBAL) < 0)
            why = "cannot write " + part;
        return why;
    });
}

} // namespace qm384::service::history
