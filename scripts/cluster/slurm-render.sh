#!/bin/sh
# A large texture as a Slurm array job: each task renders one --crop tile into tiles/NNN.png (numbered row by row,
# left to right), exactly those pixels of the whole image, so the joined tiles are the texture (docs/cluster.md).
#
#   sbatch slurm-render.sh                                       # 65536 x 65536 in 16 x 16 tiles of 4096 x 4096
#   TILES=4 TILE=1024 sbatch --array=0-15 slurm-render.sh        # 4096 x 4096 in 4 x 4 tiles: --array=0-(TILES^2-1)
#
#SBATCH --array=0-255 --cpus-per-task=8
TILES=${TILES:-16}   # tiles on a side
TILE=${TILE:-4096}   # pixels on a tile's side
SIZE=$((TILES * TILE))
i=$SLURM_ARRAY_TASK_ID
mkdir -p tiles
texhost render vaportex -p "Noise Depth=6" --size ${SIZE}x${SIZE} --seed 1 -q --threads "${SLURM_CPUS_PER_TASK:-0}" \
    --crop $((i % TILES * TILE)),$((i / TILES * TILE)),$TILE,$TILE -o tiles/$(printf %03d "$i").png
