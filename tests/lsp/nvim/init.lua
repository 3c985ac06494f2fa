-- Neovim (0.7 and later) with kirune lsp for *.txt buffers: the client
-- setup the README shows, with the server's path from $KIRUNE.
local kirune = os.getenv('KIRUNE') or 'kirune'

-- Faults as they are typed; a completion list that waits for a choice.
vim.diagnostic.config({ update_in_insert = true })
vim.opt.completeopt = { 'menuone', 'noinsert' }

vim.api.nvim_create_autocmd('BufRead', {
  pattern = '*.txt',
  callback = function(args)
    local client = vim.lsp.start_client({
      name = 'kirune',
      cmd = { kirune, 'lsp' },
      root_dir = vim.fn.fnamemodify(args.file, ':p:h'),
    })
    if client then
      vim.lsp.buf_attach_client(args.buf, client)
    end
    vim.bo[args.buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
  end,
})
