/*
 * DRV_EVENT: one event specification translated into the values its
 * modifiers gave, exchanged as raw memory with the event-database
 * plug-ins. Every offset is part of the plug-in interface.
 *
 * Tri-state flags: 0 not given (or neither yes nor no), 1 yes, 0xFF no.
 * Flag bytes: 1 once the keyword was given. Decimal values that were
 * negative hold their two's-complement bits.
 */
#ifndef ORZU_DRV_EVENT_RECORD_H
#define ORZU_DRV_EVENT_RECORD_H

#include <stddef.h>
#include <stdint.h>

#define DRV_TRI_NOT_GIVEN 0x00
#define DRV_TRI_YES 0x01
#define DRV_TRI_NO 0xFF

typedef struct DRV_EVENT {
    char* event_name;        /*   0 name, points into the parsed specification */
    char* spec_string;       /*   8 rebuilt specification, malloc'ed */
    uint32_t reserved16;     /*  16 */
    int32_t run_info;        /*  20 -1 until the plug-in writes it */
    uint32_t event_select;   /*  24 event_select= */
    uint32_t sample_after;   /*  28 sa= */
    char* request;           /*  32 request=, upper-cased, malloc'ed */
    char* response;          /*  40 response=, upper-cased, malloc'ed */
    uint32_t reserved48;     /*  48 */
    uint32_t threshold;      /*  52 t= */
    uint32_t reserved56;     /*  56 */
    uint8_t precise;         /*  60 precise=, tri-state */
    uint8_t pdir;            /*  61 pdir, flag byte */
    uint8_t reserved62[2];   /*  62 */
    uint32_t umask;          /*  64 umask= */
    uint8_t usr;             /*  68 usr=, tri-state */
    uint8_t os;              /*  69 os=, tri-state */
    uint8_t edge;            /*  70 e=, tri-state */
    uint8_t pc;              /*  71 pc=, tri-state */
    uint8_t int_enable;      /*  72 int=, tri-state */
    uint8_t enable;          /*  73 en=, tri-state */
    uint8_t inv;             /*  74 inv=, tri-state */
    uint8_t reserved75;      /*  75 */
    uint32_t cmask;          /*  76 cmask= */
    uint8_t anythr;          /*  80 anythr=, tri-state */
    uint8_t reserved81[91];  /*  81 */
    uint32_t qpi_port;       /* 172 port=qpiN */
    uint8_t reserved176[19]; /* 176 */
    uint8_t in_checkpoint;   /* 195 cp, flag byte */
    uint8_t in_transaction;  /* 196 tx, flag byte */
    uint8_t reserved197[3];  /* 197 */
    int32_t occ_e;           /* 200 occ_e=, 1, 0 or -1 */
    int32_t occ_inv;         /* 204 occ_inv=, 1, 0 or -1 */
    uint8_t reserved208[16]; /* 208 */
    uint32_t state;          /* 224 state= */
    uint32_t link;           /* 228 link= */
    uint32_t opc;            /* 232 opc= */
    uint32_t nid;            /* 236 nid= */
    uint32_t tid;            /* 240 tid= */
    int32_t nc;              /* 244 nc=, 1, 0 or -1 */
    uint32_t filter0;        /* 248 filter0= */
    uint32_t filter1;        /* 252 filter1= */
    uint32_t freq;           /* 256 freq=, base 16 */
    uint32_t reserved260;    /* 260 */
    uint64_t tx_mask;        /* 264 tx_mask= */
    uint64_t tx_match;       /* 272 tx_match= */
    uint64_t rx_mask;        /* 280 rx_mask= */
    uint64_t rx_match;       /* 288 rx_match= */
    uint8_t reserved296[56]; /* 296 */
    uint8_t perf_metrics;    /* 352 perf_metrics, flag byte */
    uint8_t reserved353[7];  /* 353 */
    uint64_t ocr_msr_val;    /* 360 ocr_msr_val= */
    uint64_t reserved368;    /* 368 */
} DRV_EVENT;

#ifdef __cplusplus
#define DRV_EVENT_AT(field, offset) static_assert(offsetof(DRV_EVENT, field) == (offset), #field)
static_assert(sizeof(DRV_EVENT) == 376, "DRV_EVENT is 376 bytes");
DRV_EVENT_AT(event_name, 0);
DRV_EVENT_AT(spec_string, 8);
DRV_EVENT_AT(reserved16, 16);
DRV_EVENT_AT(run_info, 20);
DRV_EVENT_AT(event_select, 24);
DRV_EVENT_AT(sample_after, 28);
DRV_EVENT_AT(request, 32);
DRV_EVENT_AT(response, 40);
DRV_EVENT_AT(reserved48, 48);
DRV_EVENT_AT(threshold, 52);
DRV_EVENT_AT(reserved56, 56);
DRV_EVENT_AT(precise, 60);
DRV_EVENT_AT(pdir, 61);
DRV_EVENT_AT(reserved62, 62);
DRV_EVENT_AT(umask, 64);
DRV_EVENT_AT(usr, 68);
DRV_EVENT_AT(os, 69);
DRV_EVENT_AT(edge, 70);
DRV_EVENT_AT(pc, 71);
DRV_EVENT_AT(int_enable, 72);
DRV_EVENT_AT(enable, 73);
DRV_EVENT_AT(inv, 74);
DRV_EVENT_AT(reserved75, 75);
DRV_EVENT_AT(cmask, 76);
DRV_EVENT_AT(anythr, 80);
DRV_EVENT_AT(reserved81, 81);
DRV_EVENT_AT(qpi_port, 172);
DRV_EVENT_AT(reserved176, 176);
DRV_EVENT_AT(in_checkpoint, 195);
DRV_EVENT_AT(in_transaction, 196);
DRV_EVENT_AT(reserved197, 197);
DRV_EVENT_AT(occ_e, 200);
DRV_EVENT_AT(occ_inv, 204);
DRV_EVENT_AT(reserved208, 208);
DRV_EVENT_AT(state, 224);
DRV_EVENT_AT(link, 228);
DRV_EVENT_AT(opc, 232);
DRV_EVENT_AT(nid, 236);
DRV_EVENT_AT(tid, 240);
DRV_EVENT_AT(nc, 244);
DRV_EVENT_AT(filter0, 248);
DRV_EVENT_AT(filter1, 252);
DRV_EVENT_AT(freq, 256);
DRV_EVENT_AT(reserved260, 260);
DRV_EVENT_AT(tx_mask, 264);
DRV_EVENT_AT(tx_match, 272);
DRV_EVENT_AT(rx_mask, 280);
DRV_EVENT_AT(rx_match, 288);
DRV_EVENT_AT(reserved296, 296);
DRV_EVENT_AT(perf_metrics, 352);
DRV_EVENT_AT(reserved353, 353);
DRV_EVENT_AT(ocr_msr_val, 360);
DRV_EVENT_AT(reserved368, 368);
#undef DRV_EVENT_AT
#endif

#endif /* ORZU_DRV_EVENT_RECORD_H */
