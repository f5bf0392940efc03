// A LUN of the bus served by a Linux SCSI generic device ("sg = 1-0 /dev/sg2"
// in the settings file): each execute request becomes one SG_IO call.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bus.h"

namespace aspi {

namespace {

// Host statuses of the Linux SCSI layer that have an ASPI counterpart.
constexpr unsigned kDidNoConnect = 0x01;
constexpr unsigned kDidBusBusy = 0x02;
constexpr unsigned kDidTimeOut = 0x03;

// A command without a time-out of its own may take a minute.
constexpr unsigned kDefaultTimeoutMs = 60000;

}  // namespace

uint8_t RunSg(const std::string& path, uint32_t timeoutSeconds, SRB_ExecSCSICmd& request) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    request.SRB_HaStat = HASTAT_SEL_TO;
    return SS_ERR;
  }
  uint8_t sense[sizeof request.SenseArea] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = request.SRB_CDBLen;
  io.cmdp = request.CDBByte;
  io.dxfer_direction = (request.SRB_Flags & SRB_DIR_IN)    ? SG_DXFER_FROM_DEV
                       : (request.SRB_Flags & SRB_DIR_OUT) ? SG_DXFER_TO_DEV
                                                           : SG_DXFER_NONE;
  io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : request.SRB_BufLen;
  io.dxferp = io.dxfer_len ? request.SRB_BufPointer : nullptr;
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = timeoutSeconds ? timeoutSeconds * 1000 : kDefaultTimeoutMs;
  const int result = ::ioctl(fd, SG_IO, &io);
  ::close(fd);
  if (result < 0) {
    request.SRB_HaStat = HASTAT_PHASE_ERR;
    return SS_ERR;
  }
  request.SRB_TargStat = io.status;
  switch (io.host_status) {
    case 0:
      request.SRB_HaStat = HASTAT_OK;
      break;
    case kDidNoConnect:
    case kDidBusBusy:
      request.SRB_HaStat = HASTAT_SEL_TO;
      break;
    case kDidTimeOut:
      request.SRB_HaStat = HASTAT_TIMEOUT;
      break;
    default:
      request.SRB_HaStat = HASTAT_PHASE_ERR;
      break;
  }
  if (io.status == STATUS_CHKCOND)
    std::memcpy(request.SenseArea, sense,
                std::min({size_t{io.sb_len_wr}, size_t{request.SRB_SenseLen}, sizeof request.SenseArea}));
  return request.SRB_HaStat == HASTAT_OK ? SS_COMP : SS_ERR;
}

}  // namespace aspi
