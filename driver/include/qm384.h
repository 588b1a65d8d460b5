/* qm384: driver for the QM384 eight-channel 12-bit USB ADC.
 *
 * Every function returns exactly 1 on success and 0 on failure. The read
 * functions also write one error code (below) through their last argument on
 * every call; their value outputs are written only on success.
 * The library holds at most one open port per process and serves one calling
 * thread at a time. */
#ifndef QM384_H
#define QM384_H

#include <stdint.h>

#if defined(_WIN32)
#define QM384_CALL __stdcall
#else
#define QM384_CALL
#endif

#if defined(QM384_BUILDING)
#if defined(_WIN32)
#define QM384_API __declspec(dllexport)
#else
#define QM384_API __attribute__((visibility("default")))
#endif
#else
#if defined(_WIN32)
#define QM384_API __declspec(dllimport)
#else
#define QM384_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes written by the read functions. */
#define QM384_NO_ERROR 0
#define QM384_TX_ERROR 1
#define QM384_RX_ERROR 2
#define QM384_CONTROL_SUM_ERROR 3
#define QM384_PARAMETERS_VALUE_ERROR 4

/* Opens COM<port> at 115200 8N1 with the given read and write time-out in
 * milliseconds (0: no limit). A port already held is closed first. */
QM384_API int QM384_CALL QM384_Open(uint8_t port, uint32_t timeout_ms);

/* Hands the port its own settings back and closes it. 0 when no port is held. */
QM384_API int QM384_CALL QM384_Close(void);

/* Reads one channel, 1 to 8. */
QM384_API int QM384_CALL QM384_Read_Channel(uint8_t channel, int16_t *value, uint8_t *error);

/* Reads all eight channels in one exchange: values[0] is channel 1. */
QM384_API int QM384_CALL QM384_Read_All_Channel(int16_t *values, uint8_t *error);

#ifdef __cplusplus
}
#endif

#endif
