#!/bin/sh
# The tiles of slurm-render.sh without a scheduler: GNU parallel runs one texhost per tile on the machines HOSTS
# names (over ssh; ":" is this machine), in this folder, which all of them must share (docs/cluster.md).
#
#   HOSTS=host1,host2 parallel-render.sh                          # 65536 x 65536 in 16 x 16 tiles of 4096 x 4096
#   TILES=4 TILE=1024 HOSTS=: parallel-render.sh                  # 4096 x 4096 in 4 x 4 tiles, here
TILES=${TILES:-16}   # tiles on a side
TILE=${TILE:-4096}   # pixels on a tile's side
SIZE=$((TILES * TILE))
mkdir -p tiles
seq 0 $((TILES * TILES - 1)) | parallel -S "${HOSTS:-:}" --workdir "$PWD" \
    "texhost render vaportex -p 'Noise Depth=6' --size ${SIZE}x${SIZE} --seed 1 -q \
     --crop \$(({} % $TILES * $TILE)),\$(({} / $TILES * $TILE)),$TILE,$TILE -o tiles/\$(printf %03d {}).png"
