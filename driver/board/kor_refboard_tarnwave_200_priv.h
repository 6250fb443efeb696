/* The reference board's private part (driver library internal; tests reach
 * it through refboard_tarnwave_200_priv). */
#ifndef KOR_REFBOARD_TARNWAVE_200_PRIV_H
#define KOR_REFBOARD_TARNWAVE_200_PRIV_H

#include <pthread.h>

#include "board/board.h"

KOR_C_BEGIN

#define KOR_REFBOARD_NAME_SIZE 32 /* up to 31 characters and a terminating zero */
#define KOR_REFBOARD_CLIENTS 2

typedef struct kor_refboard_tarnwave_200_priv {
    char name[KOR_REFBOARD_NAME_SIZE]; /* log name of the board's lines */
    u8 line_count;                     /* 1 */
    u8 client_count;                   /* 2 */
    kor_dsp_device *dsp;               /* owned */
    kor_utility_device *utility;       /* not owned */
    kor_line_device *line;             /* line index 0; owned */
    kor_client_device *client[KOR_REFBOARD_CLIENTS]; /* client index 0, 1; owned, may be NULL */
    kor_io_device *io;                 /* the board's register device; not owned */
    pthread_mutex_t mutex;             /* guards the device getters */
} kor_refboard_tarnwave_200_priv;

static inline kor_refboard_tarnwave_200_priv *refboard_tarnwave_200_priv(kor_board_device *board)
{
    return (kor_refboard_tarnwave_200_priv *)kor_board_driver_priv(board);
}

KOR_C_END

#endif /* KOR_REFBOARD_TARNWAVE_200_PRIV_H */
